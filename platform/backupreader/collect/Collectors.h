#pragma once
// The built-in collectors, one per kind of data.

#include "Collector.h"

namespace Collect {

#define COLLECT_DECLARE(Name, Kind)                                     \
    class Name : public Collector                                       \
    {                                                                   \
    public:                                                             \
        int kind() const override { return Kind; }                      \
        qint64 estimate(CollectContext& ctx) const override;            \
        bool collect(CollectContext& ctx) override;                     \
    };

COLLECT_DECLARE(MessageCollector, 6)
COLLECT_DECLARE(MessageAttachmentCollector, 7)
COLLECT_DECLARE(ContactCollector, 8)
COLLECT_DECLARE(CallHistoryCollector, 9)
COLLECT_DECLARE(VoicemailCollector, 10)
COLLECT_DECLARE(WhatsAppCollector, 11)
COLLECT_DECLARE(WhatsAppAttachmentCollector, 12)
COLLECT_DECLARE(NoteCollector, 13)
COLLECT_DECLARE(CalendarCollector, 14)
COLLECT_DECLARE(ReminderCollector, 15)

#undef COLLECT_DECLARE

} // namespace Collect
