#include "Collector.h"

#include <QMutex>

#include <map>
#include "MediaCollectors.h"

namespace Collect {

namespace {

QRecursiveMutex g_mutex;  // built-ins register themselves while it is held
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
    registerMediaCollectors();
    // The kinds read so far are added here as they are built.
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
        f = it->second;
    }
    return f ? f() : nullptr;
}

void registerCollector(int kind, CollectorFactory factory)
{
    QMutexLocker lock(&g_mutex);
    registerBuiltIns();
    if (factory)
        factories()[kind] = std::move(factory);
    else
        factories().erase(kind);
}

} // namespace Collect
