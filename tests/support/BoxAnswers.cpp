#include "BoxAnswers.h"

namespace {

class StandIn : public JxMessageBox::StandIn
{
public:
    bool answer(JxMessageBox::Record& asked) override
    {
        if (!answers.isEmpty()) {
            asked.answer = answers.takeFirst();
            return true;
        }
        if (!testMode)
            return false;
        // With no escape button and Yes as default, the answer is Yes; with neither, Cancel.
        asked.answer = asked.escapeButton ? asked.escapeButton
                                          : (asked.defaultButton ? asked.defaultButton : JxMessageBox::Cancel);
        return true;
    }
    void answered(const JxMessageBox::Record& record) override
    {
        records.append(record);
        if (records.size() > 50)
            records.removeFirst();
    }

    QList<int> answers;
    QList<JxMessageBox::Record> records;
    bool testMode = false;
};

StandIn& standIn()
{
    // Built on first use, so it is ready when g_install needs it during static initialisation.
    static StandIn s;
    return s;
}

// In place from the start of any program that links this, whether or not
// it queues answers.
struct Install {
    Install() { JxMessageBox::setStandIn(&standIn()); }
};
Install g_install;

} // namespace

void BoxAnswers::pushAnswer(int button)
{
    standIn().answers.append(button);
}

int BoxAnswers::pendingAnswers()
{
    return standIn().answers.size();
}

QList<JxMessageBox::Record> BoxAnswers::history()
{
    return standIn().records;
}

void BoxAnswers::clearHistory()
{
    standIn().records.clear();
    // Unused answers go too, so they cannot reach a later box.
    standIn().answers.clear();
}

void BoxAnswers::setTestMode(bool on)
{
    standIn().testMode = on;
}
