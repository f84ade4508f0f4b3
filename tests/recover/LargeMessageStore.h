/*
 * Builds a backup in memory from three counts, with no clock and no random values, so equal counts
 * give equal rows. Both tables go through the same steps: collect the rows in a vector, add them
 * in one call, end the filling with fillDataOver, then mark each row. The backup comes from a
 * plain new and no pointer to it is kept here.
 */
#pragma once
// A scan result as large as a heavy phone's: `messages` text messages spread
// over `threads` conversations, and `contacts` contacts, every row marked
// for recovery. Used where the cost of going over a whole store matters.

#include <DataTypeId.h>
#include <VqBackup.h>
#include <VqData.h>
#include <VqRecords.h>

#include <QDateTime>
#include <QVector>

inline VqBackup* largeMessageStore(int messages, int threads, int contacts)
{
    auto* store = new VqBackup;
    VqData* chats = store->createVqData(DT_Message);
    const QDateTime base(QDate(2020, 1, 1), QTime(8, 0), Qt::UTC);
    QVector<VqAbstractItem*> rows;
    for (int t = 0; t < threads; ++t) {
        const QString addr = QStringLiteral("+1555%1").arg(t, 7, 10, QLatin1Char('0'));
        const QString name = QStringLiteral("Contact %1").arg(t);
        auto* group = new VqSMSChatGroup;
        group->setAddrName(addr, name);
        // The remainder goes to the first conversations, so the counts add up to `messages`: 10
        // over 3 gives 4, 3, 3. With fewer messages than conversations the last groups stay empty.
        const int count = messages / threads + (t < messages % threads ? 1 : 0);
        // Conversations start a minute apart but their messages are 97 seconds apart, so they
        // overlap in time.
        QDateTime when = base.addSecs(qint64(t) * 60);
        for (int i = 0; i < count; ++i) {
            auto* chat = new VqSMSChat;
            when = when.addSecs(97);
            chat->setMsgDate(when);
            chat->setAddr(addr);
            chat->setFromMe(i % 2 == 0);
            chat->setNormalSMS(i % 3 != 0);
            chat->setContent(QStringLiteral("Message %1 of the conversation with %2: see you at the station at %3.")
                                 .arg(i)
                                 .arg(name)
                                 .arg(when.toString(QStringLiteral("hh:mm"))));
            group->addChat(chat);
        }
        // After the loop `when` is the last message's time, or the start time for an empty group.
        auto* item = new VqSMSItem({name, QStringLiteral("last"), when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))},
                                   group);
        item->setSortValue(2, when);
        rows.append(item);
    }
    chats->addItems(rows);
    chats->fillDataOver();
    for (VqAbstractItem* row : rows)
        chats->setRecover(row, true);

    VqData* people = store->createVqData(DT_Contact);
    rows.clear();
    for (int c = 0; c < contacts; ++c) {
        auto* record = new VqContactPrivate;
        record->setHeaderText(0, QStringLiteral("Person %1").arg(c));
        // Company names repeat: contacts 0 and 97 both get "Company 0".
        record->setHeaderText(5, QStringLiteral("Company %1").arg(c % 97));
        record->addProperty(new VqContactProperty(3, "3", QStringLiteral("_$!<Mobile>!$_"),
                                                  {QStringLiteral("+4930%1").arg(c, 7, 10, QLatin1Char('0'))}));
        record->addProperty(new VqContactProperty(4, "4", QStringLiteral("_$!<Home>!$_"),
                                                  {QStringLiteral("person%1@example.org").arg(c)}));
        rows.append(new VqContactItem({QStringLiteral("Person %1").arg(c)}, record));
    }
    people->addItems(rows);
    people->fillDataOver();
    for (VqAbstractItem* row : rows)
        people->setRecover(row, true);
    return store;
}
