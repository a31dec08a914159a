/*
 * Brings one profile's local data and its document on a sync target into agreement, and lists the
 * profiles found there. A run goes through a bounded number of attempts: read the remote text with
 * its revision, build a local snapshot, decode and merge, encode, write only if the revision still
 * holds, then apply the result locally. A refused write or a skipped apply starts the next attempt
 * from a fresh read. The attempts share m_stamps and m_sealer, which each run replaces at its
 * start, so runs on one service must not overlap. Decoding, merging and encoding are handed to
 * kivoCompute as jobs that own their data.
 */
#include "services/sync/profile_sync_service.h"

#include "compat/kivo_compute.h"
#include "compat/ui_yield.h"
#include "core/clock.h"
#include "core/json_answer.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"
#include "services/storage/profile_id.h"
#include "services/sync/sync_remote.h"
#include "services/sync/sync_secrets.h"

#include <QElapsedTimer>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>

namespace kivo {

namespace {

// The journal line of one attempt.
struct AttemptLine {
    int attempt = 0;
    QString mode;
    // A step the attempt does not reach stays at 0: seeding an empty target leaves mergeMs and
    // applyMs at 0. The read, build, merge and write times also include the pause made by
    // announce, because the timer starts before it.
    qint64 readMs = 0, buildMs = 0, mergeMs = 0, encodeMs = 0, writeMs = 0, applyMs = 0;
    qsizetype bytes = 0;
    std::size_t sections = 0;

    // Written when an attempt ends by itself; one that ends in an exception leaves no such line,
    // only the failure logged by sync. The conflict flag appends " cas=retry".
    void journal(bool conflict = false) const {
        KivoLog::i(ProfileSyncService::kLogTag,
                   QStringLiteral("attempt=%1 mode=%2 readMs=%3 buildMs=%4 mergeMs=%5 encodeMs=%6 writeMs=%7 "
                                  "applyMs=%8 bytes=%9 sections=%10")
                           .arg(attempt)
                           .arg(mode)
                           .arg(readMs)
                           .arg(buildMs)
                           .arg(mergeMs)
                           .arg(encodeMs)
                           .arg(writeMs)
                           .arg(applyMs)
                           .arg(bytes)
                           .arg(sections) +
                       (conflict ? QStringLiteral(" cas=retry") : QString()));
    }
};

// Decides between adopt and seed on a first run. Only use sections count, so a profile that
// differs in other sections alone is still unused. History has its own emptiness test; in the
// other use sections only a non-empty array counts as use, and a value that is not an array is
// ignored.
bool isUnused(const ProfileSnapshot &snapshot) {
    for (const auto &[name, section] : snapshot.sections) {
        if (!ProfileSnapshot::isUseSection(name))
            continue;
        if (name == QLatin1String("history")) {
            if (!HistorySyncData::isItemsEmpty(section.value()))
                return false;
        } else if (section.value().is_array() && !section.value().empty()) {
            return false;
        }
    }
    return true;
}

// Used inside a file name, where a colon is not allowed on some systems: 10:20:30 becomes
// 10-20-30.
QString stampText(const DateTime &at) { return at.toUtc().toIso().replace(QLatin1Char(':'), QLatin1Char('-')); }

} // namespace

QString syncPhaseName(SyncPhase phase) {
    switch (phase) {
    case SyncPhase::downloading:
        return QStringLiteral("downloading");
    case SyncPhase::readingLocal:
        return QStringLiteral("readingLocal");
    case SyncPhase::merging:
        return QStringLiteral("merging");
    case SyncPhase::uploading:
        return QStringLiteral("uploading");
    case SyncPhase::applyingLibrary:
        return QStringLiteral("applyingLibrary");
    // Leaves the switch for the final return, so that even a value outside the enum yields a name.
    case SyncPhase::applyingPrefs:
        break;
    }
    return QStringLiteral("applyingPrefs");
}

// Waits out what remains of five minutes since the last sync, but at least 45 seconds. A sync 60 s
// ago gives 240 s; one 280 s ago leaves 20 s, which is raised to 45 s. Urgent changes wait 8 s
// whatever the last sync time, and a profile that has never synced waits 45 s.
std::chrono::milliseconds localDirtyAutoSyncDelay(const std::optional<DateTime> &lastSyncAt, const DateTime &now,
                                                  bool urgent) {
    using namespace std::chrono;
    if (urgent)
        return seconds(8);
    if (!lastSyncAt)
        return seconds(45);
    const std::int64_t leftUs = lastSyncAt->usSinceEpoch() + 300'000'000 - now.usSinceEpoch();
    const milliseconds left = duration_cast<milliseconds>(microseconds(leftUs));
    return left > seconds(45) ? left : milliseconds(seconds(45));
}

ProfileSyncService::ProfileSyncService(Options options) : m_options(std::move(options)) {}

ProfileSyncService::~ProfileSyncService() = default;

Clock &ProfileSyncService::clock() const { return m_options.clock ? *m_options.clock : Clock::system(); }

// Without the callback this is the profile passed in at construction, which does not follow later
// edits.
Profile ProfileSyncService::current() const {
    return m_options.currentProfile ? m_options.currentProfile() : m_options.profile;
}

// A blank passphrase counts as none. Trimming serves only that test: the text is returned as
// stored, spaces included, since they are part of the secret.
QCoro::Task<std::optional<QString>> ProfileSyncService::loadPassphrase(LibraryStore store) {
    const std::optional<QString> text = co_await store.readNamedSecret(kPassphraseName);
    if (!text || text->trimmed().isEmpty())
        co_return std::nullopt;
    LogRedactor::instance().registerSecrets({*text});
    co_return text;
}

QCoro::Task<> ProfileSyncService::savePassphrase(LibraryStore store, QString passphrase) {
    // Registered before the write, so the redactor already knows the text while the store works
    // with it.
    LogRedactor::instance().registerSecrets({passphrase});
    co_await store.writeNamedSecret(kPassphraseName, passphrase);
}

// The pause is made even when there is no callback, so each announced phase adds kPhasePauseMs to
// the run.
QCoro::Task<> ProfileSyncService::announce(const Phase &onPhase, SyncPhase phase) {
    if (onPhase)
        onPhase(phase);
    co_await QCoro::sleepFor(std::chrono::milliseconds(kPhasePauseMs));
}

// The caller must keep remote alive until the task finishes, because the coroutine holds only a
// reference to it. Failures are logged with the elapsed time and then rethrown with their original
// type.
QCoro::Task<SyncOutcome> ProfileSyncService::sync(SyncRemote &remote, bool allowApply, Phase onPhase) {
    QElapsedTimer timer;
    timer.start();
    std::exception_ptr failure;
    QString failureText;
    try {
        SyncOutcome result = co_await runSync(remote, allowApply, std::move(onPhase));
        KivoLog::i(kLogTag, QStringLiteral("done in %1ms pulled=%2 pushed=%3 changed=%4")
                                .arg(timer.elapsed())
                                .arg(result.pulled ? "true" : "false")
                                .arg(result.pushed ? "true" : "false")
                                .arg(result.changedSections.join(QLatin1Char(','))));
        co_return result;
    } catch (const UserFacingError &e) {
        failure = std::current_exception();
        failureText = e.message();
    } catch (const std::exception &e) {
        failure = std::current_exception();
        failureText = QString::fromUtf8(e.what());
    }
    KivoLog::w(kLogTag, QStringLiteral("failed after %1ms").arg(timer.elapsed()), failureText);
    std::rethrow_exception(failure);
}

QCoro::Task<SyncOutcome> ProfileSyncService::runSync(SyncRemote &remote, bool allowApply, Phase onPhase) {
    const QString profileId = m_options.profile.id;
    // Checked before the id becomes part of a remote path.
    requireValidProfileId(profileId);
    const DateTime startedAt = DateTime::nowUtc(clock());
    m_stamps.reset();
    m_sealer = std::make_shared<SyncSecretSealer>(m_options.passphrase);
    const Stamps stored = co_await loadStamps();
    // Taken once, before the loop, so a retry keeps the first-run rules even if m_stamps has been
    // filled by then.
    const bool firstRun = stored.isEmpty();
    const QString path = ProfileSnapshot::snapshotPath(profileId);

    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        AttemptLine line;
        line.attempt = attempt;
        QElapsedTimer step;
        step.start();
        co_await announce(onPhase, SyncPhase::downloading);
        // The revision read here guards the write at the end of the attempt: if the document
        // changes in between, that write is refused.
        const RemoteRead read = co_await remote.readWithRevision(path);
        line.readMs = step.elapsed();

        step.restart();
        co_await announce(onPhase, SyncPhase::readingLocal);
        // Built anew on each attempt, so a retry also picks up local edits made meanwhile.
        // m_stamps must hold a value once this returns, as the loop below dereferences it.
        const ProfileSnapshot local = co_await buildSnapshot(DateTime::nowUtc(clock()));
        // A separate copy of the section hashes as the build left them; later changes to m_stamps
        // do not reach what applyOrSkip is given.
        QHash<QString, QString> buildHashes;
        for (auto it = m_stamps->constBegin(); it != m_stamps->constEnd(); ++it)
            buildHashes.insert(it.key(), it.value().hash);
        line.buildMs = step.elapsed();

        std::optional<ProfileSnapshot> theirs;
        if (read.text) {
            theirs = co_await decodeSnapshot(*read.text, local);
            // A document that does not decode, or that belongs to another
            // profile, is kept aside before anything overwrites it.
            if (!theirs || theirs->profileId != profileId) {
                // If the copy cannot be written this throws and ends the run, so the original
                // document stays in place.
                co_await preserveAside(remote, *read.text, startedAt);
                theirs.reset();
            }
        }

        // Covers both a target without a document and one whose document was just set aside. The
        // local snapshot is sent as it is, with nothing to merge or apply.
        if (!theirs) {
            step.restart();
            const QString text = co_await encodeSnapshot(local);
            line.encodeMs = step.elapsed();
            line.mode = QStringLiteral("seedEmpty");
            line.bytes = text.size();
            line.sections = local.sections.size();
            step.restart();
            co_await announce(onPhase, SyncPhase::uploading);
            const bool written = co_await remote.writeIfUnchanged(path, text, read.revision);
            line.writeMs = step.elapsed();
            line.journal();
            if (written) {
                // Reached only when the target accepted the write; a refused one goes to the next
                // attempt with the stamps uncommitted.
                co_await commitStamps();
                co_return outcome(startedAt, local, false, true, local, {});
            }
            continue;
        }

        // On a first run, an unused local profile adopts the remote data, while one with, say, a
        // single history item seeds. Once stamps exist, every run is an ordinary merge.
        const MergeMode mode = firstRun ? (isUnused(local) ? MergeMode::adopt : MergeMode::seed) : MergeMode::merge;
        line.mode = mergeModeName(mode);
        step.restart();
        co_await announce(onPhase, SyncPhase::merging);
        ProfileSnapshot merged = co_await mergeAsync(mode, local, *theirs);
        // Equal header times carry no news: keep the target's name and
        // device, so that two devices do not rewrite the document in turn.
        if (merged.updatedAt == theirs->updatedAt) {
            merged.profileName = theirs->profileName;
            merged.deviceId = theirs->deviceId;
        }
        line.mergeMs = step.elapsed();
        step.restart();
        const QString text = co_await encodeSnapshot(merged);
        line.encodeMs = step.elapsed();
        line.bytes = text.size();
        line.sections = merged.sections.size();

        // A merged document equal to the target's needs no write.
        const bool pushed = text != *read.text;
        // The comparison is on exact text, so a remote document with the same data but different
        // spacing or key order is still rewritten. It also needs encoding to give the same text
        // for the same data.
        if (pushed) {
            step.restart();
            co_await announce(onPhase, SyncPhase::uploading);
            const bool written = co_await remote.writeIfUnchanged(path, text, read.revision);
            line.writeMs = step.elapsed();
            if (!written) {
                // Nothing has been applied locally yet, so the attempt can be dropped and the
                // merge redone against the newer document.
                line.journal(true);
                continue;
            }
        }
        step.restart();
        // Runs only once the target holds the merged document, either through the write above or
        // because it was equal already.
        const std::optional<QStringList> changed =
            co_await applyOrSkip(merged, allowApply, local, buildHashes, mode, onPhase, *theirs);
        line.applyMs = step.elapsed();
        line.journal();
        // Nothing: local data changed in a way that alters the merge; the
        // next attempt reads back what was written.
        if (changed)
            co_return outcome(startedAt, local, true, pushed, merged, *changed);
    }
    // Reached when kAttempts are used up, whether by refused writes or by local data that kept
    // changing before the apply.
    throw SyncRemoteException(kConflictMessage);
}

// The copy lies beside the original, but its .bak ending keeps it out of listRemoteProfiles, which
// takes only names ending in .json. The stamp is the start of the run, so a second copy in the
// same run goes to the same name.
QCoro::Task<> ProfileSyncService::preserveAside(SyncRemote &remote, QString text, DateTime startedAt) {
    const QString path = ProfileSnapshot::kProfilesFolder + QLatin1Char('/') + m_options.profile.id +
                         QStringLiteral(".damaged-") + stampText(startedAt) + QStringLiteral(".json.bak");
    try {
        co_await remote.write(path, text);
    } catch (const UserFacingError &e) {
        throw SyncRemoteException(QStringLiteral("Could not keep a copy of the profile file on the sync target "
                                                 "before replacing it: ") +
                                  e.message());
    } catch (const std::exception &e) {
        throw SyncRemoteException(QStringLiteral("Could not keep a copy of the profile file on the sync target "
                                                 "before replacing it: ") +
                                  QString::fromUtf8(e.what()));
    }
}

QCoro::Task<ProfileSnapshot> ProfileSyncService::mergeAsync(MergeMode mode, ProfileSnapshot mine,
                                                            ProfileSnapshot theirs) {
    // The job owns both snapshots and touches no member of the service.
    auto job = [mode, mine = std::move(mine), theirs = std::move(theirs)] {
        return ProfileSnapshot::merge(mode, mine, theirs);
    };
    QCoro::Task<ProfileSnapshot> task = kivoCompute(std::move(job), QStringLiteral("sync-merge"));
    ProfileSnapshot merged = co_await task;
    co_await pumpUi(QStringLiteral("sync-merge"));
    co_return merged;
}

QCoro::Task<std::optional<ProfileSnapshot>> ProfileSyncService::decodeSnapshot(QString text, ProfileSnapshot local) {
    // The job holds its own share of the sealer, which stays alive even if m_sealer is replaced
    // before the job ends.
    std::shared_ptr<SyncSecretSealer> sealer = m_sealer;
    auto job = [text = std::move(text), local = std::move(local), sealer]() -> std::optional<ProfileSnapshot> {
        try {
            // Text that does not parse becomes a null value and fails the object test below, so
            // bad JSON ends as an empty result.
            const Json root = json::tryParseAnswer(text).value_or(Json());
            if (!root.is_object())
                return std::nullopt;
            std::optional<ProfileSnapshot> snapshot = ProfileSnapshot::tryFromJson(root);
            if (snapshot && sealer)
                sealer->open(*snapshot, root, local);
            return snapshot;
        } catch (const std::exception &) {
            // An exception while opening the sealed parts also counts as not decoded, which makes
            // runSync set the document aside and write the local snapshot in its place.
            return std::nullopt;
        }
    };
    QCoro::Task<std::optional<ProfileSnapshot>> task = kivoCompute(std::move(job), QStringLiteral("sync-decode"));
    std::optional<ProfileSnapshot> snapshot = co_await task;
    co_await pumpUi(QStringLiteral("sync-decode"));
    co_return snapshot;
}

QCoro::Task<QString> ProfileSyncService::encodeSnapshot(ProfileSnapshot snapshot) {
    std::shared_ptr<SyncSecretSealer> sealer = m_sealer;
    auto job = [snapshot = std::move(snapshot), sealer] {
        // Reduced to its wire form before sealing, so the sealer works on what is actually sent.
        const ProfileSnapshot wire = snapshot.forWire();
        return compactJson(sealer ? sealer->sealedDocument(wire) : wire.toJson());
    };
    QCoro::Task<QString> task = kivoCompute(std::move(job), QStringLiteral("sync-encode"));
    QString text = co_await task;
    co_await pumpUi(QStringLiteral("sync-encode"));
    co_return text;
}

SyncOutcome ProfileSyncService::outcome(const DateTime &startedAt, const ProfileSnapshot &local, bool pulled,
                                        bool pushed, const ProfileSnapshot &merged, QStringList changed) const {
    SyncOutcome out;
    out.pulled = pulled;
    out.pushed = pushed;
    // The start of the run, not its end: an edit made while the run was under way is later than
    // syncedAt.
    out.syncedAt = startedAt;
    out.changedSections = std::move(changed);
    out.avatarUpdatedAt = merged.avatarUpdatedAt;
    out.avatarPhoto = merged.avatarPhoto;
    // Changed when the times differ, or when they match and the photos do not. Without a merged
    // time, a difference in photos alone does not count. The seeding path passes local as merged
    // too, which gives false.
    out.avatarChanged = local.avatarUpdatedAt != merged.avatarUpdatedAt ||
                        (merged.avatarUpdatedAt && local.avatarPhoto != merged.avatarPhoto);
    out.localAvatarToken = m_options.profile.avatarToken;
    if (m_options.profile.avatarUpdatedAt)
        out.localAvatarUpdatedAt = m_options.profile.avatarUpdatedAt->toUtc();
    return out;
}

// Reads and decodes the documents one after another. No sealer takes part, so listing needs no
// passphrase. A document that does not decode is left out, but an error thrown by the target ends
// the whole listing.
QCoro::Task<QList<RemoteProfileEntry>> ProfileSyncService::listRemoteProfiles(SyncRemote &remote) {
    const QStringList names = co_await remote.list(ProfileSnapshot::kProfilesFolder);
    QList<RemoteProfileEntry> entries;
    for (const QString &name : names) {
        if (!name.endsWith(QLatin1String(".json")))
            continue;
        const std::optional<QString> text = co_await remote.read(ProfileSnapshot::kProfilesFolder +
                                                                 QLatin1Char('/') + name);
        // The document may have gone between the listing and this read.
        if (!text)
            continue;
        auto job = [t = *text] { return ProfileSnapshot::decode(t); };
        QCoro::Task<std::optional<ProfileSnapshot>> task = kivoCompute(std::move(job), QStringLiteral("sync-decode"));
        const std::optional<ProfileSnapshot> snapshot = co_await task;
        co_await pumpUi(QStringLiteral("sync-decode"));
        // An id that could not name a profile folder or prefix is never listed.
        if (!snapshot || !isValidProfileId(snapshot->profileId))
            continue;
        // The id comes from the document's content, not from its file name.
        entries.append({snapshot->profileId, snapshot->profileName, snapshot->updatedAt});
    }
    // Newest first; entries with equal times keep the order in which the target listed them.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const RemoteProfileEntry &a, const RemoteProfileEntry &b) { return a.updatedAt > b.updatedAt; });
    co_return entries;
}

} // namespace kivo
