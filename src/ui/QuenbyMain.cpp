// The main window: its controls at their places, and the handlers wired to the working objects.
#include "QuenbyMain.h"

#include "MessageBoxes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace {

// Places in the window's design are in twips: 15 make a pixel at 96 dots per inch.
int Twips(int twips, qreal dpi)
{
    return qRound(twips / 15.0 * dpi / 96.0);
}

} // namespace

QuenbyMain::QuenbyMain(const MainComponents &components, QWidget *parent)
    : QWidget(parent), components_(components)
{
    setObjectName(QStringLiteral("QuenbyMain"));
    setWindowTitle(QStringLiteral("Quenby"));
    BuildControls();

    SessionControls sc{Cmb_Server, Cmb_Name, Txt_Pass, Txt_lastStatus, Txt_LastCheck, txt_winsock};
    session_ = std::make_unique<CheckSession>(*components_.socket, sc, *components_.boxes, *components_.clock, this);
    history_ = std::make_unique<AccountHistory>(*Cmb_Server, *Cmb_Name, *Cmb_Pass, *Txt_Pass, session_->LastCount,
                                                *components_.boxes);
    completion_ = std::make_unique<ServerCompletion>(*Cmb_Server, *Cmb_Name, *Txt_Pass, *history_, session_->LastCount);
    scheduler_ = std::make_unique<CheckScheduler>(*Txt_Interval, [this] { session_->StartCheck(); }, *components_.boxes,
                                                  this);
    session_->RememberAccount = [this] { history_->RememberAccount(); };
    WireHandlers();
}

QuenbyMain::~QuenbyMain() = default;

void QuenbyMain::BuildControls()
{
    const qreal dpi = screen() ? screen()->logicalDotsPerInch() : 96.0;
    auto place = [dpi](QWidget *w, const char *name, int left, int top, int width, int height) {
        w->setObjectName(QLatin1String(name));
        w->setGeometry(Twips(left, dpi), Twips(top, dpi), Twips(width, dpi), Twips(height, dpi));
    };
    auto label = [&](const char *name, const QString &text, int l, int t, int w, int h, Qt::Alignment align) {
        auto *lbl = new QLabel(text, this);
        lbl->setAlignment(align | Qt::AlignTop);
        place(lbl, name, l, t, w, h);
        return lbl;
    };
    auto button = [&](const char *name, const QString &text, int l, int t, int w, int h) {
        auto *b = new QPushButton(text, this);
        place(b, name, l, t, w, h);
        return b;
    };
    auto line = [&](const char *name, const QString &text, int l, int t, int w, int h) {
        auto *e = new QLineEdit(text, this);
        place(e, name, l, t, w, h);
        return e;
    };
    auto combo = [&](const char *name, const QString &text, int l, int t, int w, int h) {
        auto *c = new QComboBox(this);
        c->setEditable(true);
        c->setCompleter(nullptr);
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setEditText(text);
        place(c, name, l, t, w, h);
        return c;
    };

    setFixedSize(Twips(5655, dpi), Twips(5070, dpi));
    Label1 = label("Label1", QStringLiteral("Mail Server :"), -120, 240, 1455, 375, Qt::AlignRight);
    Cmb_Server = combo("Cmb_Server", QString(), 1440, 240, 3255, 315);
    butn_remove = button("butn_remove", QStringLiteral("Remove This User"), 4800, 240, 735, 1095);
    Label2 = label("Label2", QStringLiteral("User Name :"), -120, 600, 1455, 375, Qt::AlignRight);
    Cmb_Name = combo("Cmb_Name", QStringLiteral("UserName"), 1440, 600, 3255, 315);
    Label3 = label("Label3", QStringLiteral("Password :"), -120, 960, 1455, 375, Qt::AlignRight);
    Txt_Pass = line("Txt_Pass", QStringLiteral("password"), 1440, 960, 3015, 285);
    Txt_Pass->setEchoMode(QLineEdit::Password);
    Butn_Check = button("Butn_Check", QStringLiteral("Quenby Now!"), 120, 1440, 3855, 495);
    Butn_Check->setDefault(true);
    Butn_Cancel = button("Butn_Cancel", QStringLiteral("Cancel"), 4080, 1440, 1455, 495);
    Label6 = label("Label6", QStringLiteral("Sound/Clip  to play when mail arrives :"), 240, 2040, 2055, 615,
                   Qt::AlignLeft);
    Label6->setWordWrap(true);
    MMControl1Place = new QWidget(this);
    place(MMControl1Place, "MMControl1", 2400, 2160, 840, 450);
    Buttn_changeSnd = button("Buttn_changeSnd", QStringLiteral("Change Sound/Clip"), 3360, 2160, 2175, 495);
    Txt_SndFile = line("Txt_SndFile", QString(), 120, 2760, 5415, 420);
    Txt_SndFile->setReadOnly(true);
    butn_hide = button("butn_hide", QStringLiteral("Hide"), 3600, 3240, 855, 495);
    Butn_About = button("Butn_About", QStringLiteral("About"), 4560, 3240, 975, 495);
    Label7 = label("Label7", QStringLiteral("Interval :"), 600, 3360, 1095, 375, Qt::AlignRight);
    Txt_Interval = line("Txt_Interval", QStringLiteral("5"), 1800, 3360, 615, 345);
    Txt_Interval->setMaxLength(3);
    Txt_Interval->setAlignment(Qt::AlignCenter);
    Label8 = label("Label8", QStringLiteral("Minutes"), 2520, 3360, 855, 375, Qt::AlignLeft);
    Label4 = label("Label4", QStringLiteral("Last Checked :"), 120, 3840, 1575, 375, Qt::AlignRight);
    Txt_LastCheck = line("Txt_LastCheck", QStringLiteral("Never"), 1800, 3840, 2775, 420);
    chk_stmin = new QCheckBox(QStringLiteral("Start Minimized"), this);
    place(chk_stmin, "chk_stmin", 3840, 3840, 1815, 270);
    Label5 = label("Label5", QStringLiteral("Last Status :"), 120, 4320, 1575, 375, Qt::AlignRight);
    Txt_lastStatus = line("Txt_lastStatus", QStringLiteral("Unknown"), 1920, 4320, 3735, 300);
    txt_winsock = line("txt_winsock", QStringLiteral("Unknown"), 120, 4680, 5415, 300);
    for (QLineEdit *status : {Txt_LastCheck, Txt_lastStatus, txt_winsock}) {
        status->setReadOnly(true);
        status->setFrame(false);
    }
    Cmb_Pass = new QComboBox(this);
    Cmb_Pass->setObjectName(QStringLiteral("Cmb_Pass"));
    Cmb_Pass->hide();
}

void QuenbyMain::WireHandlers()
{
    connect(Butn_Check, &QPushButton::clicked, this, [this] { session_->Butn_Check_Click(); });
    connect(Butn_Cancel, &QPushButton::clicked, this, [this] { session_->Butn_Cancel_Click(); });
    connect(butn_remove, &QPushButton::clicked, this, [this] { history_->butn_remove_Click(); });
    connect(Cmb_Server, &QComboBox::editTextChanged, this, [this] { completion_->Cmb_Server_Change(); });
    connect(Cmb_Server, &QComboBox::activated, this, [this] { completion_->Cmb_Server_Click(); });
}
