#include "DlgManuallyConnect.h"

#include "ui_DlgManuallyConnect.h"

namespace {
QStringList g_categories;
QMap<QString, QStringList> g_models;
QMap<QString, QStringList> g_versions;
} // namespace

DlgManuallyConnect::DlgManuallyConnect(QWidget* parent)
    : JxDialogBase(parent, {}, false)
    , ui(new Ui::DlgManuallyConnect)
{
    ui->setupUi(this);
    connect(ui->btnOk, &QPushButton::clicked, this, &QDialog::close);
    connect(ui->cbbDevice, qOverload<int>(&QComboBox::currentIndexChanged), this, &DlgManuallyConnect::onDviceNameChanged);
    connect(ui->cbbType, qOverload<int>(&QComboBox::currentIndexChanged), this, &DlgManuallyConnect::onDeviceTypeChanged);
    if (g_categories.isEmpty())
        buildTables();
    // Filling the empty combo selects the first category, which fills the
    // models and, through the first model, the versions.
    ui->cbbDevice->addItems(g_categories);
    postCreateDerivedDialog(true, false, nullptr);
}

DlgManuallyConnect::~DlgManuallyConnect()
{
    delete ui;
}

void DlgManuallyConnect::buildTables()
{
    // Shown exactly as the device makers' lists read; not translated.
    g_categories = QStringList{QStringLiteral("iPhone"), QStringLiteral("iPad"), QStringLiteral("iPod")};
    g_models.insert(QStringLiteral("iPhone"),
                    {QStringLiteral("iPhone 4"), QStringLiteral("iPhone 4S"), QStringLiteral("iPhone 5"),
                     QStringLiteral("iPhone 5C"), QStringLiteral("iPhone 5S"), QStringLiteral("iPhone 6"),
                     QStringLiteral("iPhone 6 Plus"), QStringLiteral("iPhone 6S"), QStringLiteral("iPhone 6S Plus"),
                     QStringLiteral("iPhone SE")});
    g_models.insert(QStringLiteral("iPad"),
                    {QStringLiteral("iPad2 "), QStringLiteral("iPad 3"), QStringLiteral("iPad 4"),
                     QStringLiteral("iPad Air"), QStringLiteral("iPad Air 2"), QStringLiteral("iPad Pro"),
                     QStringLiteral("iPad Pro 2"), QStringLiteral("iPad mini"), QStringLiteral("iPad mini 2"),
                     QStringLiteral("iPad mini 3"), QStringLiteral("iPad mini 4")});
    g_models.insert(QStringLiteral("iPod"),
                    {QStringLiteral("iPod touch 4"), QStringLiteral("iPod touch 5"), QStringLiteral("iPod touch 6")});
    const QStringList versions = {
        QStringLiteral("iOS 5"),     QStringLiteral("iOS 6"),     QStringLiteral("iOS 7"),
        QStringLiteral("iOS 8"),     QStringLiteral("iOS8.0.1"),  QStringLiteral("iOS 8.0.2"),
        QStringLiteral("iOS 8.1"),   QStringLiteral("iOS 8.1.1"), QStringLiteral("iOS 8.1.2"),
        QStringLiteral("iOS 8.1.3"), QStringLiteral("iOS 8.2"),   QStringLiteral("iOS 8.3"),
        QStringLiteral("iOS 8.4"),   QStringLiteral("iOS 8.4.1"), QStringLiteral("iOS 9"),
        QStringLiteral("iOS 9.1"),   QStringLiteral("iOS 9.2"),   QStringLiteral("iOS9.3"),
        QStringLiteral("iOS 9.3.1")};
    for (const QString& category : qAsConst(g_categories))
        g_versions.insert(category, versions);
}

const QStringList& DlgManuallyConnect::categories()
{
    return g_categories;
}

const QMap<QString, QStringList>& DlgManuallyConnect::models()
{
    return g_models;
}

const QMap<QString, QStringList>& DlgManuallyConnect::versions()
{
    return g_versions;
}

void DlgManuallyConnect::onDviceNameChanged(int)
{
    ui->cbbType->clear();
    ui->cbbType->addItems(g_models.value(ui->cbbDevice->currentText()));
}

void DlgManuallyConnect::onDeviceTypeChanged(int)
{
    // The versions belong to the category, not to the model.
    ui->cbbVersion->clear();
    ui->cbbVersion->addItems(g_versions.value(ui->cbbDevice->currentText()));
}
