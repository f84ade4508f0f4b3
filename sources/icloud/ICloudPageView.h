#pragma once
// The iCloud tab's widgets: sign-in, the backup list, the download and the
// unpacking pages, laid out by their own form (forms/ICloudPageView.ui). The
// start screen's form places it in its page stack under the name
// "pageFromiCloud"; ICloudPage drives it. The widgets keep the object names
// the skins and the tests look for.

#include <QCoreApplication>
#include <QWidget>

namespace Ui {
class ICloudPageView;
}

// The form's texts keep the translation context they had while the start
// screen's form held them, so the translations made for them still apply.
inline QString icloudFormTr(const char* text, const char* disambiguation = nullptr, int n = -1)
{
    return QCoreApplication::translate("frmRecoverStartup", text, disambiguation, n);
}

class ICloudPageView : public QWidget {
    Q_OBJECT
public:
    explicit ICloudPageView(QWidget* parent = nullptr);
    ~ICloudPageView() override;

    // The form's own texts in the current language. Called by the screen in
    // its language change, before it sets the texts it composes itself.
    void retranslate();

protected:
    // A skin's background for the page applies as it did to a plain page.
    void paintEvent(QPaintEvent* event) override;

private:
    // The tab's form is the business of the class that drives it.
    friend class ICloudPage;
    Ui::ICloudPageView* form() const { return m_form; }

    Ui::ICloudPageView* m_form;
};
