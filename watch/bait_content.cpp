/*
 * Holds one fingerprint per bait and decides whether a changed file has lost its content. reset
 * installs a list and returns a pass; settleRow works through the rows using only that pass, and
 * apply brings the results back, after which judge can use them. Prints, paths, pending flags and
 * found losses are all indexed by row, so reset replaces or clears them together. The class takes
 * no lock: its methods belong on one thread, and only settleRow may run elsewhere.
 */
#include "watch/bait_content.h"

#include <QStringList>
#include <sys/stat.h>

namespace watch {
namespace {

// Paths named in the line of unrecognised baits; the rest are counted.
constexpr qsizetype kNamedUnrecognised = 5;

}  // namespace

TakenPrint settleRow(const PrintPass& pass, size_t row)
{
    const char* path = (*pass.paths)[row].constData();
    if (const std::optional<content::FileStamp>& kept = pass.kept[row]) {
        struct stat info;
        // A failed stat() or a different stamp falls through to a new fingerprint.
        if (::stat(path, &info) == 0 && content::stampOf(info) == *kept) return {row, true, std::nullopt};
    }
    return {row, false, content::takeFingerprint(path)};
}

PrintPass BaitContent::reset(const std::vector<WatchEntry>& entries)
{
    // Shared with the returned pass, so a pass still running keeps its paths after a later reset
    // replaces paths_.
    auto paths = std::make_shared<std::vector<QByteArray>>();
    paths->reserve(entries.size());
    for (const WatchEntry& entry : entries) paths->push_back(entry.nativePath);
    static const std::vector<QByteArray> none;
    const std::vector<QByteArray>& before = paths_ ? *paths_ : none;
    const auto sameRow = [&](size_t row) { return row < before.size() && before[row] == (*paths)[row]; };

    // A bait that moved to another row, or is named twice, takes a copy;
    // then each one in its own row takes its fingerprint over.
    BaitPrints prints(paths->size());
    // Filled only once a row differs, and from the last row down, so a path listed twice resolves
    // to its lowest old row.
    QHash<QByteArray, size_t> rowsBefore;
    for (size_t row = 0; row < paths->size(); ++row) {
        if (sameRow(row)) continue;
        if (rowsBefore.isEmpty())
            for (size_t old = before.size(); old-- > 0;) rowsBefore.insert(before[old], old);
        if (const auto old = rowsBefore.constFind((*paths)[row]); old != rowsBefore.cend()) prints[row] = prints_[*old];
    }
    // The moves must follow all the copies: going from {A, B} to {A, A}, row 1 copies the print of
    // old row 0, which a move would already have emptied.
    for (size_t row = 0; row < paths->size(); ++row)
        if (sameRow(row)) prints[row] = std::move(prints_[row]);

    PrintPass pass;
    // The new number makes apply refuse results of any earlier pass.
    pass.list = ++list_;
    pass.paths = paths;
    pass.kept.resize(paths->size());
    for (size_t row = 0; row < prints.size(); ++row)
        if (prints[row]) pass.kept[row] = prints[row]->stamp;
    prints_ = std::move(prints);
    paths_ = std::move(paths);
    // Kept fingerprints are pending as well, so judge passes over each row until apply has settled
    // it.
    pending_.assign(prints_.size(), true);
    pendingRows_ = prints_.size();
    found_.clear();
    return pass;
}

bool BaitContent::apply(uint64_t list, std::vector<TakenPrint> taken)
{
    if (list != list_) return false;
    for (TakenPrint& one : taken) {
        // Skipping unknown and already settled rows lowers pendingRows_ once per row, so it cannot
        // drop below zero.
        if (one.row >= pending_.size() || !pending_[one.row]) continue;
        // An empty print is stored too: a bait that could not be read loses its old fingerprint
        // and is not judged.
        if (!one.keep) prints_[one.row] = std::move(one.print);
        pending_[one.row] = false;
        --pendingRows_;
    }
    return true;
}

std::optional<content::Loss> BaitContent::judge(size_t index, const QByteArray& nativePath)
{
    if (index >= prints_.size() || pending_[index] || !prints_[index]) return std::nullopt;
    const content::Fingerprint& before = *prints_[index];
    struct stat info;
    if (::stat(nativePath.constData(), &info) != 0) return std::nullopt;  // gone: the existence test decides
    const content::FileStamp stamp = content::stampOf(info);
    if (stamp == before.stamp) return std::nullopt;
    // The remembered loss answers only for the very stamp it was found at; another change is
    // judged afresh.
    if (const auto found = found_.constFind(index); found != found_.cend() && found->stamp == stamp) return found->loss;
    const content::Judgement judgement = content::judgeChanged(nativePath.constData(), before);
    if (!judgement.now) return std::nullopt;  // unreadable: the existence test decides
    if (content::destroyed(judgement.verdict)) {
        const content::Loss loss = content::lossOf(before, judgement);
        // prints_ stays untouched here, so later changes are still compared with the content from
        // before the loss.
        found_.insert(index, Found{judgement.now->stamp, loss});
        return loss;
    }
    // The file is intact, so an earlier loss no longer holds and the present content becomes the
    // base for the next comparison.
    found_.remove(index);
    prints_[index] = judgement.now;
    return std::nullopt;
}

std::vector<size_t> BaitContent::unrecognised() const
{
    std::vector<size_t> found;
    for (size_t i = 0; i < prints_.size(); ++i)
        if (prints_[i] && !prints_[i]->look.empty() && !prints_[i]->look.recognised()) found.push_back(i);
    return found;
}

QString contentLossText(const content::Loss& loss)
{
    const QString what = loss.verdict == content::Verdict::Wiped ? QStringLiteral("內容被清除！") : QStringLiteral("內容被加密！");
    return what + QStringLiteral("（類型 ") + QString::fromStdString(loss.typeBefore) + QStringLiteral(" → ") +
           QString::fromStdString(loss.typeAfter) +
           QStringLiteral("，熵 ") + QString::number(loss.entropy, 'f', 2) + QStringLiteral(" 位元/位元組）");
}

QString unrecognisedBaitsLine(const QStringList& paths)
{
    QString named = paths.mid(0, kNamedUnrecognised).join(QStringLiteral("、"));
    // The number is the total, not the remainder: 7 paths give five names and then "…共 7 個".
    if (paths.size() > kNamedUnrecognised) named += QStringLiteral("…共 %1 個").arg(paths.size());
    return QStringLiteral("下列檔案的類型無法辨識（例如亂數或已加密的資料），內容被改寫時無從判斷；"
                          "它們只在被改名、刪除或清空時才會觸發：") +
           named;
}

}  // namespace watch
