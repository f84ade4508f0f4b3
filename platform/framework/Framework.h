#pragma once
// Application framework: process set-up and the services every screen shares.

class QWidget;
class QNetworkAccessManager;

class Framework {
public:
    // Creates the Qt application object from the command line (mode 2 = GUI).
    static bool init(int mode, int& argc, char** argv);
    // Releases the framework's services and deletes the application object.
    // Call it only after every window is gone.
    static void uninit();

    // Hook that receives the framework's own log lines.
    static void (*m_pLog)(const char*);
    static void log(const char* line);

    // True when the process was started only to open a web address.
    static bool isAppUsedToPopUrl();
    // False ends the start: a mandatory update is pending.
    static bool forceUpdatedCheck(void* reserved);
    static void startService();
    static void setAboutIcnShow(bool show);
    static bool aboutIcnShow();
    // Re-applies the skin's style sheet to one widget (after a property change).
    static void customizeWidgetStyle(QWidget* w);
    static void customStyleNoEtchWin8(QWidget* w);
    // One network access manager for the whole program (user-interface
    // thread): sharednetwork::access() of plat_appinfo, for code without widgets.
    static QNetworkAccessManager* networkAccessManager();
};
