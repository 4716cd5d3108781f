#include "desktop/modules/ModuleExportDialog.h"

#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Loc.h"
#include "desktop/modules/ModuleManager.h"
#include "desktop/ui/controls/Anchoring.h"
#include "desktop/ui/controls/Button.h"
#include "desktop/ui/controls/FieldCaptionStatic.h"
#include "desktop/ui/controls/MediumCheck.h"
#include "desktop/ui/controls/MediumEdit.h"
#include "desktop/ui/controls/MediumStatic.h"

#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>

namespace kestovan {

namespace {

constexpr QSize ContentSize{400, 434};
constexpr char32_t FirstPrintable = 32;
constexpr char32_t DeleteCharacter = 127;

constexpr QStringView Incomplete = u"Bitte Füllen Sie alle Felder aus.";
constexpr QLatin1String SaveFailed("Fehler beim Speichern des Moduls");
constexpr QLatin1String ProposedName("Untitled.json");

constexpr Anchors Fixed = Anchor::Left | Anchor::Top;

} // namespace

ModuleExportDialog::ModuleExportDialog(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("ModuleExportDialog"));
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(Loc::ModuleExport());
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);
    setFixedSize(ContentSize);
    createControls();
}

void ModuleExportDialog::createControls()
{
    auto caption = [this](const QString& text, const char* name, Qt::Alignment alignment) {
        auto* label = new FieldCaptionStatic(text, this);
        label->setObjectName(QLatin1String(name));
        label->setAlignment(alignment | Qt::AlignVCenter);
        return label;
    };
    auto edit = [this](const QString& text, const char* name) {
        auto* field = new MediumEdit(this);
        field->setText(text);
        field->setObjectName(QLatin1String(name));
        return field;
    };
    auto check = [this](const char* name) {
        auto* box = new MediumCheck(this);
        box->setObjectName(QLatin1String(name));
        return box;
    };

    ModuleNameTx = new MediumStatic(Loc::ModuleExport(), this);
    ModuleNameTx->setObjectName(QStringLiteral("ModuleNameTx"));
    auto* nameCaption = caption(Loc::ModuleExportName(), "StaticText1", Qt::AlignRight);
    ModuleNameEdit = edit({}, "ModuleNameEdit");
    auto* idCaption = caption(Loc::ModuleExportID(), "StaticText115", Qt::AlignRight);
    ModuleIDEdit = edit({}, "ModuleIDEdit");
    GetIDLink = new QLabel(Loc::ModuleExportGetID(), this);
    GetIDLink->setObjectName(QStringLiteral("StaticText11522"));
    auto* versionCaption = caption(Loc::ModuleExportVersion(), "StaticText114", Qt::AlignRight);
    Version1Edit = edit(QStringLiteral("1"), "Version1Edit");
    auto* dot1 = caption(QStringLiteral("."), "StaticText1152", Qt::AlignHCenter);
    Version2Edit = edit(QStringLiteral("0"), "Version2Edit");
    auto* dot2 = caption(QStringLiteral("."), "StaticText11521", Qt::AlignHCenter);
    Version3Edit = edit(QStringLiteral("0"), "Version3Edit");
    auto* betaCaption = caption(Loc::ModuleExportBeta(), "StaticText111", Qt::AlignRight);
    BetaCheck = check("BetaCheck");
    BetaVersionEdit = edit(QStringLiteral("0"), "BetaVersionEdit");
    auto* developerCaption = caption(Loc::ModuleExportDeveloper(), "StaticText116", Qt::AlignRight);
    DeveloperEdit = edit({}, "DeveloperEdit");
    auto* emailCaption = caption(Loc::ModuleExportEmail(), "StaticText1142", Qt::AlignRight);
    EmailEdit = edit({}, "EmailEdit");
    auto* websiteCaption = caption(Loc::ModuleExportWebsite(), "StaticText1151", Qt::AlignRight);
    URLEdit = edit({}, "URLEdit");
    auto* protectedCaption = caption(Loc::ModuleExportProtected(), "StaticText11", Qt::AlignRight);
    ProtectedCheck = check("ProtectedCheck");
    auto* passwordCaption = caption(Loc::ModuleExportPassword(), "StaticText11511", Qt::AlignRight);
    PasswordEdit = edit({}, "PasswordEdit");
    CancelBut = new Button(Loc::ACancel(), this);
    CancelBut->setObjectName(QStringLiteral("CancelBut"));
    ExportBut = new Button(Loc::ModuleExportExport(), this);
    ExportBut->setObjectName(QStringLiteral("ExportBut"));

    // clang-format off
    place(ModuleNameTx,     { 20,  15, 356,  20}, Fixed);
    place(nameCaption,      { 20,  50,  80,  20}, Fixed);
    place(ModuleNameEdit,   {114,  50, 262,  20}, Fixed);
    place(idCaption,        { 20,  80,  80,  20}, Fixed);
    place(ModuleIDEdit,     {112,  78, 109,  20}, Fixed);
    place(GetIDLink,        {235,  80, 141,  20}, Fixed);
    place(versionCaption,   { 20, 110,  80,  20}, Fixed);
    place(Version1Edit,     {114, 110,  30,  20}, Fixed);
    place(dot1,             {145, 110,   8,  20}, Fixed);
    place(Version2Edit,     {154, 110,  30,  20}, Fixed);
    place(dot2,             {185, 110,   8,  20}, Fixed);
    place(Version3Edit,     {193, 110,  30,  20}, Fixed);
    place(betaCaption,      { 20, 140,  80,  20}, Fixed);
    place(BetaCheck,        {114, 140,  22,  20}, Fixed);
    place(BetaVersionEdit,  {154, 140,  30,  20}, Fixed);
    place(developerCaption, { 20, 200,  80,  20}, Fixed);
    place(DeveloperEdit,    {114, 200, 262,  20}, Fixed);
    place(emailCaption,     { 20, 230,  80,  20}, Fixed);
    place(EmailEdit,        {114, 230, 262,  20}, Fixed);
    place(websiteCaption,   { 20, 260,  80,  20}, Fixed);
    place(URLEdit,          {114, 260, 262,  20}, Fixed);
    place(protectedCaption, { 14, 320,  86,  20}, Fixed);
    place(ProtectedCheck,   {114, 320,  22,  20}, Fixed);
    place(passwordCaption,  { 20, 350,  80,  20}, Fixed);
    place(PasswordEdit,     {114, 350, 262,  20}, Fixed);
    place(CancelBut,        { 20, 392, 100,  22}, Fixed);
    place(ExportBut,        {276, 392, 100,  22}, Fixed);
    // clang-format on

    connect(ModuleNameTx, &MediumStatic::Open, this, [this] {
        QFont bold = ModuleNameTx->font();
        bold.setBold(true);
        ModuleNameTx->setFont(bold);
    });
    QFont link = GetIDLink->font();
    link.setUnderline(true);
    GetIDLink->setFont(link);
    GetIDLink->setTextFormat(Qt::PlainText);
    GetIDLink->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    GetIDLink->setCursor(Qt::PointingHandCursor);
    GetIDLink->installEventFilter(this);

    for (MediumEdit* part : {Version1Edit, Version2Edit, Version3Edit, BetaVersionEdit})
        part->setAlignment(Qt::AlignCenter);
    BetaVersionEdit->setEnabled(false);
    PasswordEdit->setEnabled(false);
    PasswordEdit->setEchoMode(QLineEdit::Password);
    ModuleIDEdit->installEventFilter(this);
    connect(BetaCheck, &QCheckBox::toggled, BetaVersionEdit, &QWidget::setEnabled);
    connect(ProtectedCheck, &QCheckBox::toggled, PasswordEdit, &QWidget::setEnabled);

    QWidget* order[] = {ModuleNameEdit, ModuleIDEdit, Version1Edit,    Version2Edit,
                        Version3Edit,   BetaCheck,    BetaVersionEdit, DeveloperEdit,
                        EmailEdit,      URLEdit,      ProtectedCheck,  PasswordEdit};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(CancelBut, &Button::Action, this, [this] { close(); });
    connect(ExportBut, &Button::Action, this,
            [this] { guarded("ModuleExportDialog.ExportBut.Action", [&] { Export(); }); });
}

void ModuleExportDialog::Set(ModuleManager* manager)
{
    mModuleManager = manager;
    if (!manager || !manager->Document().Tree().IsStack(QStringLiteral("minfo")))
        return;
    const ModuleInfo info = ModuleInfo::FromModule(manager->Document().Tree(), Loc::Language);
    // A long text is shown from its start, not scrolled to its end.
    const auto fill = [](MediumEdit* field, const QString& text) {
        field->setText(text);
        field->setCursorPosition(0);
    };
    fill(ModuleNameEdit, info.name);
    fill(ModuleIDEdit, info.id);
    fill(Version1Edit, info.version1);
    fill(Version2Edit, info.version2);
    fill(Version3Edit, info.version3);
    BetaCheck->setChecked(info.beta);
    if (info.beta)
        fill(BetaVersionEdit, info.betaVersion);
    fill(DeveloperEdit, info.developer);
    fill(EmailEdit, info.email);
    fill(URLEdit, info.website);
    ProtectedCheck->setChecked(info.isProtected);
}

ModuleInfo ModuleExportDialog::Fields() const
{
    ModuleInfo info;
    info.name = ModuleNameEdit->text();
    info.id = ModuleIDEdit->text();
    info.version1 = Version1Edit->text();
    info.version2 = Version2Edit->text();
    info.version3 = Version3Edit->text();
    info.beta = BetaCheck->isChecked();
    info.betaVersion = BetaVersionEdit->text();
    info.developer = DeveloperEdit->text();
    info.email = EmailEdit->text();
    info.website = URLEdit->text();
    info.isProtected = ProtectedCheck->isChecked();
    info.password = PasswordEdit->text();
    return info;
}

void ModuleExportDialog::Export()
{
    const ModuleInfo info = Fields();
    if (!info.Complete()) {
        dialogs().Message(Incomplete.toString());
        return;
    }
    if (!mModuleManager || !mModuleManager->Document().Savable())
        return;
    const auto copy =
        info.Export(mModuleManager->Document().Tree(), Loc::Language, QDate::currentDate());
    mModuleManager->ReOpen(true);

    const QString file =
        dialogs().ChooseSaveFile(Loc::ModuleExport(), QDir::home().filePath(ProposedName));
    if (!file.isEmpty() && (!mModuleManager || !mModuleManager->Document().SaveCopy(file, *copy))) {
        // The user may choose another place; the editor has the information already.
        dialogs().Message(QString(SaveFailed) + QStringLiteral(": ") +
                          QDir::toNativeSeparators(file));
        return;
    }
    close();
}

QString ModuleExportDialog::ModuleNameTx_WordID()
{
    return QStringLiteral("modm.expo.head");
}

bool ModuleExportDialog::ModuleIDEdit_KeyDown(const QString& text, Qt::KeyboardModifiers modifiers)
{
    // Typed characters are taken in upper case. Control keys, Delete and
    // shortcuts (copy, paste, select all) are the field's own.
    if (text.isEmpty() || (modifiers & (Qt::ControlModifier | Qt::MetaModifier)))
        return false;
    const char32_t first = text.toUcs4().value(0);
    if (first < FirstPrintable || first == DeleteCharacter)
        return false;
    ModuleIDEdit->insert(text.toUpper());
    return true;
}

bool ModuleExportDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ModuleIDEdit && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        return ModuleIDEdit_KeyDown(key->text(), key->modifiers());
    }
    if (watched == GetIDLink) {
        // The press is taken so that its release, wherever it happens, opens the page.
        if (event->type() == QEvent::MouseButtonPress)
            return true;
        if (event->type() == QEvent::MouseButtonRelease) {
            dialogs().OpenAddress(QUrl(Loc::KestovanURL()));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ModuleExportDialog::closeEvent(QCloseEvent* event)
{
    mModuleManager.clear();
    event->accept();
}

} // namespace kestovan
