#pragma once
// The firmware catalogue ("device.xml"): which firmware fits which device,
// where it is downloaded from and its SHA-1. Read once per process from the
// data folder (the shipped copy is put there first); a newer copy is fetched
// from the product's "firmwareUrl" for the next start, and replaces the data
// copy only when it reads as a catalogue.

#include "DeviceIpswInfo.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QNetworkReply;

class DeviceIpswUrlHelper : public QObject {
    Q_OBJECT
public:
    explicit DeviceIpswUrlHelper(QObject* parent = nullptr);
    ~DeviceIpswUrlHelper() override;

    void loadDeviceList();

    QStringList deviceNames() const;
    QStringList deviceTypes(const QString& device) const;
    QStringList deviceANumbers(const QString& device, const QString& type) const;
    QStringList firmwareVersions(const QString& device, const QString& type, const QString& aNumber) const;
    bool findIpsw(const QString& device, const QString& type, const QString& aNumber, const QString& version,
                  QString& typekey, QString& url, QString& hash) const;
    bool findCurrentDeviceIpsw(DeviceIpswInfo& out) const;
    QMap<QString, QString> urlHashMap() const;
    // The size the catalogue gives for the firmware at this address; 0 when
    // it gives none.
    qint64 firmwareSize(const QString& url) const;

    // The data copy's path.
    static QString dataCopyPath();
    // Tests start every case with an empty catalogue.
    static void resetCatalogue();
    // Reads a catalogue text into the process-wide catalogue (tests, and the
    // loader); false when it is not a catalogue.
    static bool parseCatalogue(const QString& text);

signals:
    // The refresh ended: the data copy was replaced (true) or kept (false).
    void refreshFinished(bool replaced);

public slots:
    void onReplaryFinished();

private:
    void requestDeviceListUpdate();

    QPointer<QNetworkReply> m_pReply;
};
