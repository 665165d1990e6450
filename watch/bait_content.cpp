#include "watch/bait_content.h"

#include <QStringList>

namespace watch {
namespace {

// Paths named in the line of unrecognised baits; the rest are counted.
constexpr qsizetype kNamedUnrecognised = 5;

}  // namespace

// What an unfinished pass did not reach keeps what the list before it had.
void BaitContent::reset(const std::vector<WatchEntry>& entries)
{
    for (size_t i = 0; i < prints_.size(); ++i)
        if (prints_[i]) earlier_.insert(paths_[i], *prints_[i]);
    paths_.clear();
    paths_.reserve(entries.size());
    for (const WatchEntry& entry : entries) paths_.push_back(entry.nativePath);
    prints_.assign(entries.size(), std::nullopt);
    next_ = 0;
}

bool BaitContent::takeSome(std::chrono::microseconds budget)
{
    const auto until = std::chrono::steady_clock::now() + budget;
    while (next_ < prints_.size()) {
        const char* path = paths_[next_].constData();
        const auto earlier = earlier_.constFind(paths_[next_]);
        if (earlier != earlier_.cend()) {
            // The head is read only where the stamp changed, and a changed
            // content gets a fingerprint of its own: a rebuild after a loss
            // takes the file as it is now.
            const content::Judgement judgement = content::judgeFile(path, *earlier);
            prints_[next_] = judgement.verdict == content::Verdict::Unchanged ? judgement.now : content::takeFingerprint(path);
        } else {
            prints_[next_] = content::takeFingerprint(path);
        }
        ++next_;
        if (std::chrono::steady_clock::now() >= until) break;
    }
    if (complete()) earlier_.clear();
    return complete();
}

std::optional<ContentLoss> BaitContent::judge(size_t index, const QByteArray& nativePath)
{
    if (index >= prints_.size() || !prints_[index]) return std::nullopt;
    const content::Fingerprint& before = *prints_[index];
    const content::Judgement judgement = content::judgeFile(nativePath.constData(), before);
    if (!judgement.now) return std::nullopt;  // gone or unreadable: the existence test decides
    if (content::destroyed(judgement.verdict))
        return ContentLoss{judgement.verdict, before.look.type, judgement.now->look.type, judgement.now->look.entropy};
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

QString contentLossText(const ContentLoss& loss)
{
    const QString what = loss.verdict == content::Verdict::Wiped ? QStringLiteral("內容被清除！") : QStringLiteral("內容被加密！");
    return what + QStringLiteral("（類型 ") + QString::fromStdString(loss.typeBefore) + QStringLiteral(" → ") +
           QString::fromStdString(loss.typeAfter) +
           QStringLiteral("，熵 ") + QString::number(loss.entropy, 'f', 2) + QStringLiteral(" 位元/位元組）");
}

QString unrecognisedBaitsLine(const QStringList& paths)
{
    QString named = paths.mid(0, kNamedUnrecognised).join(QStringLiteral("、"));
    if (paths.size() > kNamedUnrecognised) named += QStringLiteral("…共 %1 個").arg(paths.size());
    return QStringLiteral("下列檔案的類型無法辨識（例如亂數或已加密的資料），內容被改寫時無從判斷；"
                          "它們只在被改名、刪除或清空時才會觸發：") +
           named;
}

}  // namespace watch
