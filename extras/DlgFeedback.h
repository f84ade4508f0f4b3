#pragma once
// Feedback and review form. A submission writes a small XML file into the
// feedback folder and hands it to the feedback-sender program; the dialog
// itself never talks to the network. Each submission (the feedback, the
// review, or the feedback and then the review) is waited for behind a mask,
// with a time limit per attempt; a failure is told with an offer to try
// again, and the file of a failed attempt is removed (the text stays in the
// form until the user gives up); a submission that went is confirmed.
// Attachments that cannot be sent are named before anything goes. The logs
// go as copies with the home folder written "~".

#include "JxDialogBase.h"

#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

namespace Ui {
class DlgFeedback;
}
class QLabel;
class QLineEdit;
class QMovie;
class ClockTimer;

// The values of one submission, written as the feedback file.
struct FeedbackRecord {
    enum Kind { Text = 0, Integer = 1, TextList = 2 };
    // One row of the field table: the element name, the member it reads and
    // how it is written.
    struct FieldEntry {
        const char* name;
        QString FeedbackRecord::*text;
        int FeedbackRecord::*integer;
        QStringList FeedbackRecord::*list;
        int kind;
    };

    QString url;
    QString brand_id;
    int product_id = 0;
    QString product_name;
    QString product_version;
    QString os;
    QString name;
    QString affiliate_id;
    int type = 0;
    int level = 0;
    int rating = 0;
    QString email;
    QString content;
    QString log_file;
    QStringList attach_file;
    QString summary;
    // The element names to write, in order.
    QStringList fields;

    static const QList<FieldEntry>& fieldTable();
    // The entries of the field-name list in order (unknown names skipped),
    // then the url entry.
    QList<FieldEntry> fieldEntries() const;
    // The feedback file: XML declaration, root <feedback>, one element per
    // text or integer field and one per list item, indented by one space.
    void toXml(QByteArray& out) const;
};

struct RatingStar {
    QLabel* label = nullptr; // owned by the rating frame
    bool checked = false;
    QPixmap expression;
    QString text;
};

// text with every mention of the home folder (the folder itself, not a
// longer name beginning the same way) written "~".
QString withoutHomeFolder(const QString& text, const QString& home);

// Valid when the first "@" has at least one character on each side.
bool isValidEmail(const QString& s);
// Removes every blank from an email edit's text; the edit is rewritten only
// when something changed.
void normalizeEmailEdit(QLineEdit* edit, const QString& text);

class DlgFeedback : public JxDialogBase {
    Q_OBJECT
    Q_PROPERTY(QString rateCheckedPicture READ rateCheckedPicture WRITE setRateCheckedPicture)
    Q_PROPERTY(QString rateUncheckedPicture READ rateUncheckedPicture WRITE setRateUncheckedPicture)
    Q_PROPERTY(QString rateHoverPicture READ rateHoverPicture WRITE setRateHoverPicture)
    Q_PROPERTY(QString rateExpressionPicture READ rateExpressionPicture WRITE setRateExpressionPicture)
    Q_PROPERTY(QString reviewWaitingGif READ reviewWaitingGif WRITE setReviewWaitingGif)
public:
    explicit DlgFeedback(QWidget* parent = nullptr);
    ~DlgFeedback() override;

    // Builds the five rating stars; once, after construction and before exec().
    void buildRatingStars();
    // Checked stars counted from the first one.
    int rating() const;

    QString rateCheckedPicture() const { return m_checkedPath; }
    void setRateCheckedPicture(const QString& path);
    QString rateUncheckedPicture() const { return m_uncheckedPath; }
    void setRateUncheckedPicture(const QString& path);
    QString rateHoverPicture() const { return m_hoverPath; }
    void setRateHoverPicture(const QString& path);
    QString rateExpressionPicture() const { return m_expressionPattern; }
    void setRateExpressionPicture(const QString& pattern) { m_expressionPattern = pattern; }
    QString reviewWaitingGif() const { return m_waitingGifPath; }
    void setReviewWaitingGif(const QString& path);

    // Appends chosen files to the attachment list, unless the total size
    // would pass the limit; remembers the folder of the first one.
    void addAttachments(const QStringList& files);

    // The feedback file last written.
    QString feedbackFilePath() const { return m_feedbackPath; }
    // Whether a waited review's sender is running.
    bool isWaitingForSender() const { return m_process != nullptr; }

    static constexpr qint64 kAttachmentLimit = 15728640; // 15 MiB
    static constexpr int kWaitLimitMs = 5000;
    // A feedback may carry 15 MB of attachments: it is given the time the
    // sender itself allows a transfer (which ends a stalled one far sooner).
    static constexpr int kFeedbackWaitLimitMs = 610000;
    // The sender reads no larger feedback file.
    static constexpr int kMaxFeedbackFileBytes = 1024 * 1024;

    // Test seams: the sender program, the time limit of a waited review, and
    // the file chooser (returns the chosen files; empty when cancelled).
    using FileChooser = std::function<QStringList(QWidget* parent, const QString& caption, const QString& folder,
                                                  const QString& filter)>;
    static void setSenderProgramForTest(const QString& path);
    static void setWaitLimitMsForTest(int ms);
    static void setFileChooserForTest(FileChooser chooser);
    static QString senderProgram();

public slots:
    void onEmailChanged(const QString& text);
    void onEmail2Changed(const QString& text);
    void onContentChanged();
    void onContent2Changed();
    void onNameChanged(const QString& text);
    void oSummaryChanged(const QString& text);
    void onAddAttachment();
    void onSubmit();
    void onSubmit2();
    void onRatingChanged(int k);
    void onProcessFinished(int exitCode, QProcess::ExitStatus status);
    void onTimeOut();
    void onLogStateChanged(int state);
    void onUpdateStars();
    void onRadioStateChanged(bool on);
    void onRadioTechStateChanged(bool on);

public slots:
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    bool feedbackComplete() const;
    bool reviewComplete() const;
    // Both submissions of one press need an address; says so when one lacks it.
    bool checkAddresses(bool feedback, bool review);
    // Names the attachments that cannot be sent (asking whether to go on
    // without them), then sends the kinds in order (true: the feedback,
    // false: the review).
    void sendAll(const QList<bool>& kinds);
    void startQueue(const QList<bool>& kinds);
    // Sends the first kind of the queue, or ends the submission when none is left.
    void sendNext();
    // Returns false (after telling the user) when nothing was handed over.
    bool submit(bool isFeedback);
    // The log is sent as a copy without the home folder's name, beside the
    // feedback file; the path to name in the file. The copies go once the
    // sender is done.
    QString sentLogPath(const QString& log);
    void removeSentLogCopies();
    // How to reach the makers when the edition has no address to send to.
    QString otherWayToReachUs() const;
    void startSender(bool isFeedback);
    void senderNotStarted();
    void showResult(bool ok);
    // Why the attachment at path cannot be sent; empty when it can.
    static QString attachmentProblem(const QString& path);
    void tellUser(const QString& text);
    int starIndexOf(QObject* o) const;
    void hoverStars(int k);
    void unhoverStars(int k);
    void showStarPicture(int i);
    void setDynamicTexts();
    QString starText(int i) const;

    Ui::DlgFeedback* ui;
    FeedbackRecord* m_record;
    QString m_feedbackPath;
    QList<RatingStar*> m_stars;

    QString m_checkedPath, m_uncheckedPath, m_hoverPath, m_expressionPattern, m_waitingGifPath;
    QPixmap m_checkedPix, m_uncheckedPix, m_hoverPix;
    QMovie* m_movie = nullptr;
    QLabel* m_mask;

    QPointer<QProcess> m_process;
    ClockTimer* m_waitTimer;  // the sender's time limit, on the program's clock
    bool m_finished = false;
    int m_exitCode = 0;

    QList<bool> m_queue;        // kinds still to send, the current one first
    bool m_reviewQueued = false; // the submission holds a review
    bool m_feedbackQueued = false; // the submission holds a feedback
    bool m_sendingFeedback = false;
    QStringList m_attachments;  // the attachments that go with the feedback
    QString m_logCopyDir;       // the sent copies of the logs, while the sender needs them

    int m_pendingKind = 0;
    int m_pendingIndex = -1;
};
