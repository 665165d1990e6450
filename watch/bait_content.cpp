#include "watch/bait_content.h"

#include <QStringList>

namespace watch {
namespace {

// Paths named in the line of unrecognised baits; the rest are counted.
constexpr qsizetype kNamedUnrecognised = 5;

}  // namespace

void BaitContent::reset(size_t count)
{
    prints_.assign(count, std::nullopt);
    next_ = 0;
}

bool BaitContent::takeSome(const std::vector<WatchEntry>& entries, std::chrono::microseconds budget)
{
    const auto until = std::chrono::steady_clock::now() + budget;
    while (next_ < prints_.size() && next_ < entries.size()) {
        prints_[next_] = content::takeFingerprint(entries[next_].nativePath.constData());
        ++next_;
        if (std::chrono::steady_clock::now() >= until) break;
    }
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
