// Picking the check by the server text, and one set of reports for the window.
#include "session/MailCheck.h"

#include "common/RemoteAddress.h"

bool IsImapServer(const QString &server)
{
    const RemoteAddress address = RemoteAddress::Parse(server);
    return address.valid && address.protocol == RemoteAddress::Protocol::Imap;
}

namespace {

const QString kWaitingForMail = QStringLiteral("Waiting for new mail");

} // namespace

MailCheck::MailCheck(Winsock &pop3Socket, Winsock &imapSocket, Winsock &pushSocket, const Clock &clock,
                     QObject *parent)
    : QObject(parent), pop3_(pop3Socket, clock), imap_(imapSocket, clock), push_(pushSocket),
      boxesCheck_(std::make_unique<BoxesCheck>(*this, pop3Check_, imapCheck_))
{
    Forward(pop3_);
    Forward(imap_);
    connect(&imap_, &ImapCheck::AccountChecked, this, &MailCheck::StartPushAfter);
    connect(&push_, &ImapPush::Idling, this, [this] {
        if (Idle())
            emit ShowReply(kWaitingForMail);
    });
    connect(&push_, &ImapPush::Exists, this, [this](qint32 count, bool inIdle) {
        if (imap_.CountsByUid()) {
            if (inIdle || count != imap_.MsgCount())
                CheckPushAccount();
            return;
        }
        OnPushCount(count, false);
    });
    // The count of a check push started is mail push told, as an EXISTS's count is.
    connect(&imap_, &ImapCheck::CheckCounted, this, [this](qint32 msgCount, qint32 lastCount) {
        if (pushedCheckRuns_)
            emit PushCounted(imap_.Account(), msgCount, lastCount, false);
    });
    pushedCheck_.setSingleShot(true);
    pushedCheck_.setInterval(1000);
    connect(&pushedCheck_, &QTimer::timeout, this, &MailCheck::CheckPushAccount);
    connect(&push_, &ImapPush::Polled, this, [this](qint32 count) { OnPushCount(count, true); });
    // A poll lost to a dropped connection: the check logs in after all.
    connect(&push_, &ImapPush::PollLost, this, [this](bool dropped) {
        const bool login = dropped && Idle();
        emit PollLost(login);
        if (login) {
            imapActive_ = true;
            imap_.StartCheck(push_.Account());
        }
    });
    // The count the check that ran leaves is the one the other compares with next.
    connect(&pop3_, &CheckSession::AccountChecked, this, [this](const CheckAccount &, qint32 count) {
        imap_.SetLastCount(count);
    });
    connect(&imap_, &ImapCheck::AccountChecked, this, [this](const CheckAccount &, qint32 count) {
        pop3_.SetLastCount(count);
    });
}

// Direct connections: a box returns only when the user has closed it, as the window's does.
template <typename Check>
void MailCheck::Forward(Check &check)
{
    connect(&check, &Check::ShowStatus, this, &MailCheck::ShowStatus);
    // An emptied reply line reads the push's words while push is up.
    connect(&check, &Check::ShowReply, this,
            [this](const QString &text) { emit ShowReply(text.isEmpty() && push_.Up() ? kWaitingForMail : text); });
    connect(&check, &Check::ShowCount, this, &MailCheck::ShowCount);
    connect(&check, &Check::ShowBox, this, &MailCheck::ShowBox);
    connect(&check, &Check::CheckBegan, this, &MailCheck::CheckBegan);
    connect(&check, &Check::CheckCounted, this, &MailCheck::CheckCounted);
    connect(&check, &Check::AccountChecked, this, &MailCheck::AccountChecked);
}

void MailCheck::StartPushAfter(const CheckAccount &account)
{
    if (!pushAllowed_ || !imap_.Capabilities().contains("IDLE"))
        return;
    if (push_.Running() && push_.Account() == account)
        return;
    push_.Start(account);
}

// A count from push: a poll is shown as a check's result; an EXISTS only when it is above
// LastCount (mail came).
void MailCheck::OnPushCount(qint32 count, bool polled)
{
    if (!polled && count <= imap_.LastCount())
        return;
    // As the count's steps compare: a count below the last one is all new.
    const qint32 lastCount = count < imap_.LastCount() ? 0 : imap_.LastCount();
    imapActive_ = true;
    const CheckAccount account = push_.Account();
    imap_.TakePushedCount(account, count);
    if (Idle())
        emit ShowReply(kWaitingForMail);
    emit PushCounted(account, count, lastCount, polled);
}

// A check of the push account by UID, once nothing else runs.
void MailCheck::CheckPushAccount()
{
    if (!push_.Running())
        return;
    if (!Idle()) {
        pushedCheck_.start();
        return;
    }
    Start(push_.Account(), true);
}

void MailCheck::SetPushAllowed(bool allowed)
{
    pushAllowed_ = allowed;
    if (!allowed)
        push_.Stop();
}

void MailCheck::AccountShown(const CheckAccount &account)
{
    if (push_.Running() && !(push_.Account() == account))
        push_.Stop();
}

MailCheck::~MailCheck() = default;

CheckRoute MailCheck::RouteFor(const CheckAccount &account) const
{
    const bool imap = IsImapServer(account.server);
    // The push of this account answers, where it is up and nothing else runs.
    if (imap && push_.Up() && push_.Account() == account && Idle() && !imap_.CountsByUid())
        return CheckRoute::Push;
    // The other protocol's connection still open: that check says "Allready Connected".
    if (imap && pop3_.Winsock1.State() != Winsock::Closed)
        return CheckRoute::Pop3;
    if (!imap && imap_.Winsock1.State() != Winsock::Closed)
        return CheckRoute::Imap;
    return imap ? CheckRoute::Imap : CheckRoute::Pop3;
}

void MailCheck::StartCheck(const CheckAccount &account)
{
    Start(account, false);
}

void MailCheck::Start(const CheckAccount &account, bool pushed)
{
    const bool imap = IsImapServer(account.server);
    if (pushedCheckRuns_ && imap && !Idle() && imap_.Account() == account)
        return; // the check push asked for is this one, and those following it follow that one
    pushedCheckRuns_ = pushed;
    switch (RouteFor(account)) {
    case CheckRoute::Push:
        imapActive_ = true;
        emit CheckBegan();
        push_.Poll();
        return;
    case CheckRoute::Imap:
        if (imap) // else the IMAP check only says "Allready Connected"
            imapActive_ = true;
        imap_.StartCheck(account);
        return;
    case CheckRoute::Pop3:
        if (!imap)
            imapActive_ = false;
        pop3_.StartCheck(account);
        return;
    }
}

void MailCheck::Butn_Check_Click(const CheckAccount &account)
{
    if (Disconnected())
        StartCheck(account);
}

void MailCheck::Butn_Cancel_Click()
{
    // A check that is not running only enters "disconnect" (it is there already).
    pop3_.Butn_Cancel_Click();
    imap_.Butn_Cancel_Click();
    push_.Stop();
}

void MailCheck::SetLastCount(qint32 count)
{
    pop3_.SetLastCount(count);
    imap_.SetLastCount(count);
}

void MailCheck::GiveFirstValues()
{
    pop3_.GiveFirstValues();
    imap_.GiveFirstValues();
}

void MailCheck::CloseConnections()
{
    push_.Stop();
    pop3_.Winsock1.Close();
    imap_.Winsock1.Close();
}

QString MailCheck::SessionStateText() const
{
    return imapActive_ ? imap_.SessionStateText() : pop3_.SessionStateText();
}

qint32 MailCheck::MsgCount() const
{
    return imapActive_ ? imap_.MsgCount() : pop3_.MsgCount();
}

qint32 MailCheck::LastCount() const
{
    return imapActive_ ? imap_.LastCount() : pop3_.LastCount();
}

const CheckAccount &MailCheck::Account() const
{
    return imapActive_ ? imap_.Account() : pop3_.Account();
}

bool MailCheck::ReplyTellsWhy() const
{
    return imapActive_ ? imap_.ReplyTellsWhy() : pop3_.ReplyTellsWhy();
}

bool MailCheck::LoginHeld(const CheckAccount &account) const
{
    return !IsImapServer(account.server) && pop3_.LoginHeld(account);
}

bool MailCheck::Disconnected() const
{
    return pop3_.SessionState() == CheckState::Disconnect && imap_.SessionState() == ImapState::Disconnect;
}

bool MailCheck::Idle() const
{
    return pop3_.SessionState() == CheckState::Disconnect && imap_.SessionState() == ImapState::Disconnect &&
           pop3_.Winsock1.State() == Winsock::Closed && imap_.Winsock1.State() == Winsock::Closed;
}

BoxesCheck::BoxesCheck(MailCheck &mail, SessionCheck &pop3, SessionCheck &imap)
    : mail_(mail), pop3_(pop3), imap_(imap)
{
    for (SessionCheck *check : {&pop3_, &imap_}) {
        connect(check, &AccountCheck::Finished, this, [this, check](const CheckOutcome &outcome) {
            if (check == current_)
                emit Finished(outcome);
        });
        connect(check, &AccountCheck::Closed, this, [this, check] {
            if (check == current_ && !Busy())
                emit Closed();
        });
    }
    connect(&mail_, &MailCheck::PushCounted, this,
            [this](const CheckAccount &, qint32 count, qint32 lastCount, bool polled) {
                if (polled && pollWaiting_)
                    EndPoll({count, lastCount, QString()});
            });
    connect(&mail_, &MailCheck::PollLost, this, [this](bool toLogin) {
        if (!pollWaiting_)
            return;
        if (!toLogin) {
            EndPoll({std::nullopt, 0, QStringLiteral("Push ended before it answered.")});
            return;
        }
        // The login check starts right after this report: it is followed from its start.
        pollWaiting_ = false;
        current_ = &imap_;
        imap_.Follow();
    });
}

void BoxesCheck::Start(const CheckAccount &account, std::optional<qint32> knownCount)
{
    if (knownCount)
        mail_.SetLastCount(*knownCount);
    Follow(account);
    mail_.StartCheck(account);
}

void BoxesCheck::Follow(const CheckAccount &account)
{
    account_ = account;
    pollWaiting_ = false;
    switch (mail_.RouteFor(account)) {
    case CheckRoute::Push:
        current_ = nullptr;
        pollWaiting_ = true;
        return;
    case CheckRoute::Imap:
        current_ = &imap_;
        break;
    case CheckRoute::Pop3:
        current_ = &pop3_;
        break;
    }
    static_cast<SessionCheck *>(current_)->Follow();
}

// Push's answer has no connection of its own to close: the end and the close are told together,
// once the report that brought the answer has been handled.
void BoxesCheck::EndPoll(const CheckOutcome &outcome)
{
    pollWaiting_ = false;
    QMetaObject::invokeMethod(
        this,
        [this, outcome] {
            emit Finished(outcome);
            if (!Busy())
                emit Closed();
        },
        Qt::QueuedConnection);
}
