// The order of a round and what it keeps.
#include "session/CheckRound.h"

#include "common/NumberText.h"
#include "common/RemoteAddress.h"

namespace {

// The host a server text connects to, for "never two connections to one server at once".
QString HostOf(const QString &server)
{
    const RemoteAddress address = RemoteAddress::Parse(server);
    // Text that does not parse is compared as it stands; lower case makes "Mail.Example.net" and
    // "mail.example.net" one host.
    return (address.valid ? address.host : server).toLower();
}

} // namespace

QString RoundResult::NewMailText() const
{
    if (newMail.isEmpty())
        return {};
    if (newMail.size() == 1)
        return QStringLiteral("Quenby - ") + NumberText(newMail.first().count) + QStringLiteral(" new messages.");
    // With 2 for ann and 3 for bob the text is "Quenby - 5 new messages: 2 ann, 3 bob."
    qint64 sum = 0;
    QStringList parts;
    for (const NewMail &mail : newMail) {
        sum += mail.count;
        parts << QString::number(mail.count) + u' ' + mail.name;
    }
    return QStringLiteral("Quenby - ") + NumberText(sum) + QStringLiteral(" new messages: ") +
           parts.join(QStringLiteral(", ")) + u'.';
}

QString RoundResult::Tip(const QString &baseWithoutCount) const
{
    // New mail outranks a plain count, so one account with mail is enough to hide "No New Mail";
    // the problems follow in each case.
    QString tip = !newMail.isEmpty() ? NewMailText()
                  : counted          ? QStringLiteral("Quenby - No New Mail")
                                     : baseWithoutCount;
    for (const QString &problem : problems)
        tip += u'\n' + problem;
    return tip;
}

CheckRound::CheckRound(AccountCheck &others, QObject *parent) : QObject(parent), others_(others)
{
    connect(&others_, &AccountCheck::Finished, this, &CheckRound::OnOthersFinished);
    connect(&others_, &AccountCheck::Closed, this, [this] {
        // Cleared first, or Next would take the check as still running and return.
        othersRunning_ = false;
        Next();
    });
}

void CheckRound::Begin(AccountCheck *firstCheck, const CheckAccount &first, const QList<RoundAccount> &rest)
{
    if (firstCheck_ && firstCheck_ != firstCheck)
        disconnect(firstCheck_, nullptr, this, nullptr);
    // The same check is often handed in again; connecting it twice would run each handler twice
    // for one signal.
    if (firstCheck && firstCheck != firstCheck_) {
        connect(firstCheck, &AccountCheck::Finished, this, &CheckRound::OnFirstFinished);
        connect(firstCheck, &AccountCheck::Closed, this, &CheckRound::Next);
    }
    firstCheck_ = firstCheck;
    first_ = first;
    queue_ = rest;
    result_ = {};
    // Only the lists of this round are emptied; failing_ stays, since it tells a new failure from
    // one already reported.
    startedFailing_.clear();
    worksAgain_.clear();
    soundGiven_ = false;
    running_ = true;
    // Set before Start, because OnFirstFinished drops an outcome that comes while this is false.
    waitingForFirst_ = firstCheck_ != nullptr;
    if (firstCheck_)
        firstCheck_->Start(first_, std::nullopt);
    else
        Next();
}

void CheckRound::Cancel()
{
    if (!running_)
        return;
    // Done before the other check is cancelled, so that signals raised by the cancel neither
    // record an outcome nor start the next account.
    Abandon();
    if (others_.Busy())
        others_.Cancel();
}

void CheckRound::Abandon()
{
    running_ = false;
    waitingForFirst_ = false;
    queue_.clear();
}

void CheckRound::OnFirstFinished(const CheckOutcome &outcome)
{
    if (!running_ || !waitingForFirst_)
        return;
    waitingForFirst_ = false;
    Record(first_, outcome, true, QString());
    Next();
}

void CheckRound::OnOthersFinished(const CheckOutcome &outcome)
{
    if (!running_ || !othersRunning_)
        return;
    // Next is not called here: the following account starts on Closed, once this connection has
    // ended.
    Record(current_.account, outcome, false, QString());
}

// An account whose server the first check is still connected to waits.
bool CheckRound::Blocked(const RoundAccount &entry) const
{
    return firstCheck_ && firstCheck_->Busy() && HostOf(entry.account.server) == HostOf(first_.server);
}

void CheckRound::Next()
{
    if (!running_ || others_.Busy())
        return;
    if (othersRunning_)
        return; // its close comes
    if (waitingForFirst_)
        return; // the others start once the first has an outcome
    const bool away = networkAway_ && networkAway_();
    for (qsizetype i = 0; i < queue_.size(); ++i) {
        RoundAccount entry = queue_[i];
        if (away && entry.skipped.isEmpty())
            entry.skipped = QStringLiteral("not checked, the network is away");
        if (!entry.skipped.isEmpty()) {
            // The entry behind moves into the freed place, so the index steps back to meet it; at
            // 0 it becomes -1 and the loop brings it to 0 again.
            queue_.removeAt(i--);
            Record(entry.account, {std::nullopt, 0, entry.skipped}, false, entry.skipped);
            // Record emits signals, and a slot may have cancelled the round and emptied the queue.
            if (!running_)
                return;
            continue;
        }
        // With a blocked account at 0 and a free one at 1, the second starts now and the first
        // keeps its place for a later call.
        if (Blocked(entry))
            continue;
        queue_.removeAt(i);
        // Kept because OnOthersFinished is handed only the outcome, not the account it belongs to.
        current_ = entry;
        othersRunning_ = true;
        others_.Start(entry.account, entry.knownCount);
        return;
    }
    // The first check's Closed signal calls Next again.
    if (!queue_.isEmpty())
        return; // every one left waits for the first check's connection to close
    running_ = false;
    emit Ended(result_, startedFailing_, worksAgain_);
}

void CheckRound::Record(const CheckAccount &account, const CheckOutcome &outcome, bool isFirst,
                        const QString &skipped)
{
    const QString name = AccountName(account);
    if (outcome.count) {
        result_.counted = true;
        // A count of 5 after 3 gives 2 new messages; an equal or smaller count adds no entry.
        if (*outcome.count > outcome.lastCount) {
            result_.newMail.append({name, qint64(*outcome.count) - outcome.lastCount});
            if (!soundGiven_) {
                soundGiven_ = true;
                emit FirstNewMail();
            }
        }
        // remove is true only for a name that was in the set, so a recovery is told once.
        if (!isFirst && failing_.remove(name))
            worksAgain_ << name + QStringLiteral(" works again.");
    } else if (!isFirst) {
        const QString why = skipped.isEmpty() ? outcome.failure : skipped;
        result_.problems << name + QStringLiteral(": ") + why;
        // A failure in two rounds running is told in the first only. A skipped account leaves
        // failing_ as it was, so an earlier failure still counts when it is next checked.
        if (skipped.isEmpty() && !failing_.contains(name)) {
            failing_.insert(name);
            startedFailing_ << name + QStringLiteral(": ") + why;
        }
    }
    emit AccountFinished(account, outcome, isFirst);
    emit ResultChanged(result_);
}
