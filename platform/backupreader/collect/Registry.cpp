/*
 * Maps each kind to a factory and makes a new collector on request. Both entry points lock one
 * mutex and fill in the built-in kinds first, so no set-up call is needed.
 */
#include "Collector.h"

#include "Collectors.h"

#include <QMutex>

#include <map>

namespace Collect {

namespace {

QMutex g_mutex;
bool g_builtIns = false;
std::map<int, CollectorFactory>& factories()
{
    static std::map<int, CollectorFactory> m;
    return m;
}

template <typename T> CollectorFactory make()
{
    return [] { return std::unique_ptr<Collector>(new T); };
}

// Caller holds the lock.
void registerBuiltIns()
{
    if (g_builtIns)
        return;
    g_builtIns = true;
    auto& m = factories();
    m[6] = make<MessageCollector>();
    m[7] = make<MessageAttachmentCollector>();
    m[8] = make<ContactCollector>();
    m[9] = make<CallHistoryCollector>();
    m[10] = make<VoicemailCollector>();
    m[11] = make<WhatsAppCollector>();
    m[12] = make<WhatsAppAttachmentCollector>();
    m[13] = make<NoteCollector>();
    m[14] = make<CalendarCollector>();
    m[15] = make<ReminderCollector>();
}

} // namespace

std::unique_ptr<Collector> createCollector(int kind)
{
    CollectorFactory f;
    {
        QMutexLocker lock(&g_mutex);
        registerBuiltIns();
        auto it = factories().find(kind);
        if (it == factories().end())
            return nullptr;
        // Copied to run after the lock is released: the mutex is not recursive, so a factory
        // calling back into the registry would deadlock.
        f = it->second;
    }
    return f ? f() : nullptr;
}

void registerCollector(int kind, CollectorFactory factory)
{
    QMutexLocker lock(&g_mutex);
    // Before the change, or the built-ins filled in later would overwrite it.
    registerBuiltIns();
    // An empty factory removes the kind, even a built-in one.
    if (factory)
        factories()[kind] = std::move(factory);
    else
        factories().erase(kind);
}

} // namespace Collect
