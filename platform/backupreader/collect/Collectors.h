/*
 * Declares one Collector subclass per kind of data from a single macro, so that they differ only
 * in name and in the constant kind() returns.
 */
#pragma once
// The built-in collectors, one per kind of data.

#include "Collector.h"
#include <DataTypeId.h>

namespace Collect {

// Only kind() gets its body here; estimate() and collect() must each be defined in a source file
// for every class listed, or the program won't link. The macro adds no data members, so what a run
// needs to keep lives in the context or in locals of collect().
#define COLLECT_DECLARE(Name, Kind)                                     \
    class Name : public Collector                                       \
    {                                                                   \
    public:                                                             \
        int kind() const override { return Kind; }                      \
        qint64 estimate(CollectContext& ctx) const override;            \
        bool collect(CollectContext& ctx) override;                     \
    };

// This line, for example, yields a class MessageCollector whose kind() returns DT_Message.
COLLECT_DECLARE(MessageCollector, DT_Message)
COLLECT_DECLARE(MessageAttachmentCollector, DT_MessageAttachment)
COLLECT_DECLARE(ContactCollector, DT_Contact)
COLLECT_DECLARE(CallHistoryCollector, DT_CallHistory)
COLLECT_DECLARE(VoicemailCollector, DT_Voicemail)
COLLECT_DECLARE(WhatsAppCollector, DT_WhatsApp)
COLLECT_DECLARE(WhatsAppAttachmentCollector, DT_WhatsAppAttachment)
COLLECT_DECLARE(NoteCollector, DT_Note)
COLLECT_DECLARE(CalendarCollector, DT_Calendar)
COLLECT_DECLARE(ReminderCollector, DT_Reminder)

#undef COLLECT_DECLARE

} // namespace Collect
