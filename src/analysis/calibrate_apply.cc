// Writing a plan into the bank files, all or nothing: every bank file is read and every planned item
// found, and every new file text made, before the first file is replaced; each file is replaced
// atomically, and a failed replacement puts back the files replaced before it.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <system_error>

#include "analysis/calibrate.h"
#include "model/bank.h"
#include "platform/file.h"
#include "util/yaml.h"

namespace quillbrook::analysis::calibrate {

namespace {

namespace fs = std::filesystem;
using model::item::Calibration;
using model::item::OptionStat;

// Keeps `old` where `now` is absent.
template <class T>
void keep(std::optional<T>& now, const std::optional<T>& old) {
    if (!now) {
        now = old;
    }
}

// A bank file whose mode grants nobody write access, or that this process may not write, is left
// alone: someone made it read-only on purpose. The mode bits are checked as well because the
// superuser's access check ignores them.
Status check_writable(const fs::path& path) {
    std::error_code ec;
    const fs::perms perms = fs::status(path, ec).permissions();
    if (ec) {
        return fail(Error::read_write(path, error::SysError::from_errno(ec.value())));
    }
    constexpr fs::perms write_bits = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    if ((perms & write_bits) == fs::perms::none) {
        return fail(Error::read_write(path, error::SysError::from_errno(EACCES)));
    }
    if (::access(path.c_str(), W_OK) != 0) {
        return fail(Error::read_write_errno(path, errno));
    }
    return {};
}

// One bank file to rewrite: its bytes as read, and its new text.
struct Rewrite {
    fs::path path;
    std::string before;
    std::string after;
};

// Reads one bank file, puts the blocks of its changes into their items and renders the new text.
Result<Rewrite> prepare(const fs::path& path, const std::vector<const Change*>& changes) {
    QB_TRY(check_writable(path));
    QB_TRY_ASSIGN(before, util::yaml::read_file(path));
    auto parsed = util::yaml::parse(before, model::bank::BankFile::deserialize);
    if (!parsed) {
        return fail(Error::yaml(path, std::move(parsed).error()));
    }
    model::bank::BankFile bank = std::move(*parsed);
    for (const Change* change : changes) {
        const size_t cut = change->global_id.find("::");
        const std::string id = cut == std::string::npos ? change->global_id : change->global_id.substr(cut + 2);
        auto item = std::find_if(bank.items.begin(), bank.items.end(),
                                 [&](const model::item::Item& candidate) { return candidate.id == id; });
        if (item == bank.items.end()) {
            return fail(Error::unknown(
                "item", change->global_id,
                error::display_path(path) + " — the bank changed since the plan was built; re-run calibration"));
        }
        item->calibration =
            merged(item->calibration, change->calibration, item->format == model::taxonomy::Format::MultipleResponse);
    }
    auto after = platform::yaml::emit(bank.serialize());
    if (!after) {
        return fail(Error::other(std::move(after).error()));
    }
    return Rewrite{path, std::move(before), std::move(*after)};
}

}  // namespace

Calibration merged(const std::optional<Calibration>& old, const Calibration& now, bool whole_options) {
    Calibration out = now;
    if (!old) {
        return out;
    }
    keep(out.updated, old->updated);
    keep(out.fingerprint, old->fingerprint);
    keep(out.n_examinees, old->n_examinees);
    keep(out.p_value, old->p_value);
    keep(out.point_biserial, old->point_biserial);
    keep(out.discrimination_index, old->discrimination_index);
    keep(out.mean_response_time_seconds, old->mean_response_time_seconds);
    keep(out.rapid_guess_rate, old->rapid_guess_rate);
    keep(out.irt, old->irt);
    if (whole_options) {
        return out;
    }
    for (const auto& [label, stat] : old->option_stats) {
        auto [found, added] = out.option_stats.try_emplace(label, stat);
        if (!added) {
            OptionStat& into = found->second;
            keep(into.selection_rate, stat.selection_rate);
            keep(into.point_biserial, stat.point_biserial);
            keep(into.upper_group_rate, stat.upper_group_rate);
            keep(into.lower_group_rate, stat.lower_group_rate);
        }
    }
    return out;
}

Result<std::vector<fs::path>> apply(const Plan& plan, const fs::path& course) {
    // A bank reached through a link that leads out of the course is read but never rewritten: every
    // bank file is checked before the first is replaced.
    for (const Change& change : plan.changes) {
        QB_TRY(platform::file::check_inside(change.bank_path, course));
    }
    platform::file::Batch batch;
    const platform::file::Options options{.within = course, .batch = &batch};
    auto written = apply_with(plan, [&](const fs::path& path, std::string_view bytes) {
        return platform::file::write(path, bytes, options);
    });
    // Synced whatever the outcome: after a failure the banks hold their put-back bytes.
    QB_TRY(platform::file::commit(batch));
    return written;
}

Result<std::vector<fs::path>> apply_with(const Plan& plan, const FileWriter& write) {
    // Paths compare component by component.
    std::map<fs::path, std::vector<const Change*>> groups;
    for (const Change& change : plan.changes) {
        groups[change.bank_path].push_back(&change);
    }
    std::vector<Rewrite> rewrites;
    for (const auto& [path, changes] : groups) {
        QB_TRY_ASSIGN(rewrite, prepare(path, changes));
        rewrites.push_back(std::move(rewrite));
    }

    std::vector<fs::path> written;
    for (const Rewrite& rewrite : rewrites) {
        if (Status status = write(rewrite.path, rewrite.after); !status) {
            // Put back what this run replaced; a file that cannot be put back is named in the
            // error so the user knows which bank to restore from version control.
            std::string unrestored;
            for (size_t done = 0; done < written.size(); ++done) {
                if (!write(rewrites[done].path, rewrites[done].before)) {
                    unrestored += (unrestored.empty() ? "" : ", ") + error::display_path(rewrites[done].path);
                }
            }
            if (unrestored.empty()) {
                return fail(std::move(status).error());
            }
            return fail(Error::other(status.error().message() + "; these bank files were already rewritten and " +
                                     "could not be put back: " + unrestored));
        }
        written.push_back(rewrite.path);
    }
    return written;
}

}  // namespace quillbrook::analysis::calibrate
