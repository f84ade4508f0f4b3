#include "SimRecordRestores.h"

#include "SimulatedDevices.h"

#include <QDeadlineTimer>

namespace {
// A restore session on one connection of a simulated device: each call takes
// the device's time per record, and fails as a real device would when it
// left, does not trust the computer or is locked.
class SimRecordWriter : public DeviceRecordWriter {
public:
    using Target = SimRecordRestores::Target;
    SimRecordWriter(std::shared_ptr<Target> target, quint64 connection, int stepMs, bool trusted, bool locked,
                    SimRecordRestores::Plan plan)
        : m_target(std::move(target)), m_connection(connection), m_stepMs(stepMs), m_trusted(trusted),
          m_locked(locked), m_plan(plan)
    {
    }

    RecordWriteResult begin(int contacts, int notes) override
    {
        Q_UNUSED(contacts)
        Q_UNUSED(notes)
        if (m_over != RecordWriteResult::OK)
            return m_over;
        if (m_begun)
            return end(RecordWriteResult::Fail);
        m_begun = true;
        pause();
        if (!attached())
            return end(RecordWriteResult::DeviceGone);
        if (!m_trusted)
            return end(RecordWriteResult::NotTrusted);
        if (m_locked)
            return end(RecordWriteResult::Locked);
        return planned();
    }

    RecordWriteResult write(const DeviceRecord& record) override
    {
        if (const RecordWriteResult r = nextStep(); r != RecordWriteResult::OK)
            return r;
        {
            QMutexLocker lock(&m_target->mutex);
            if (m_target->connection != m_connection)
                return end(RecordWriteResult::DeviceGone);
            m_target->records.append(record);
        }
        ++m_written;
        return planned();
    }

    // The device keeps what every session gave it, also what a session that
    // failed afterwards had written; reading it is not a record written, so
    // a planned failure does not count it.
    RecordWriteResult heldRecords(QList<DeviceRecord>* records) override
    {
        if (const RecordWriteResult r = nextStep(); r != RecordWriteResult::OK)
            return r;
        QMutexLocker lock(&m_target->mutex);
        if (m_target->connection != m_connection)
            return end(RecordWriteResult::DeviceGone);
        if (records)
            *records = m_target->records;
        return RecordWriteResult::OK;
    }

    RecordWriteResult finish() override
    {
        if (const RecordWriteResult r = nextStep(); r != RecordWriteResult::OK)
            return r;
        if (!attached())
            return end(RecordWriteResult::DeviceGone);
        m_over = RecordWriteResult::Fail; // the session is closed
        return RecordWriteResult::OK;
    }

private:
    // A step after begin(): what an ended or unbegun session answers, else
    // OK once the device's time per record has passed.
    RecordWriteResult nextStep()
    {
        if (m_over != RecordWriteResult::OK)
            return m_over;
        if (!m_begun)
            return end(RecordWriteResult::Fail);
        pause();
        return RecordWriteResult::OK;
    }

    // The device's time per record, on the restore's worker thread. A device
    // that leaves (or leaves normal mode) ends the wait at once, and so does
    // the simulation going away; the call then answers as it would have.
    void pause() const
    {
        if (m_stepMs <= 0)
            return;
        const QDeadlineTimer due(m_stepMs);
        QMutexLocker lock(&m_target->mutex);
        ++m_target->waiting;
        while (m_target->connection == m_connection && !m_target->closed && !due.hasExpired())
            m_target->changed.wait(&m_target->mutex, due);
        --m_target->waiting;
    }
    bool attached() const
    {
        QMutexLocker lock(&m_target->mutex);
        return m_target->connection == m_connection;
    }
    RecordWriteResult end(RecordWriteResult r)
    {
        m_over = r;
        return r;
    }
    RecordWriteResult planned()
    {
        if (!m_plan.armed || m_written < m_plan.atRecord)
            return RecordWriteResult::OK;
        m_plan.armed = false;
        if (m_plan.result == RecordWriteResult::DeviceGone) {
            // The cable is pulled: this connection is over at once, and the
            // device layer hears of it from its own thread.
            QMutexLocker lock(&m_target->mutex);
            if (m_target->connection == m_connection) {
                m_target->connection = 0;
                m_target->dropRequested = true;
            }
        }
        return end(m_plan.result);
    }

    std::shared_ptr<Target> m_target;
    const quint64 m_connection;
    const int m_stepMs;
    const bool m_trusted;
    const bool m_locked;
    SimRecordRestores::Plan m_plan;
    bool m_begun = false;
    int m_written = 0;
    RecordWriteResult m_over = RecordWriteResult::OK;
};

quint64 writableConnection(const _device_st* device)
{
    return device->attached && device->status == DeviceNormal ? device->connection : 0;
}
} // namespace

SimRecordRestores::SimRecordRestores(SimulatedDevices& sim) : m_sim(sim)
{
    m_dropWatch.setInterval(10);
    QObject::connect(&m_dropWatch, &QTimer::timeout, &m_sim, [this] { pollDrops(); });
}

void SimRecordRestores::failNext(RecordWriteResult result, int atRecord)
{
    m_plan.armed = true;
    m_plan.result = result;
    m_plan.atRecord = qMax(0, atRecord);
}

std::shared_ptr<SimRecordRestores::Target> SimRecordRestores::target(_device_st* device) const
{
    std::shared_ptr<Target>& t = m_targets[device];
    if (!t) {
        t = std::make_shared<Target>();
        t->connection = writableConnection(device);
    }
    return t;
}

void SimRecordRestores::sync(_device_st* device)
{
    const std::shared_ptr<Target> t = target(device);
    QMutexLocker lock(&t->mutex);
    t->connection = writableConnection(device);
    t->changed.wakeAll();
}

void SimRecordRestores::shutdown()
{
    m_dropWatch.stop();
    for (const std::shared_ptr<Target>& t : qAsConst(m_targets)) {
        QMutexLocker lock(&t->mutex);
        t->closed = true;
        t->changed.wakeAll();
    }
}

int SimRecordRestores::waitingSessions(_device_st* device) const
{
    const std::shared_ptr<Target> t = target(device);
    if (!t)
        return 0;
    QMutexLocker lock(&t->mutex);
    return t->waiting;
}

QList<DeviceRecord> SimRecordRestores::records(_device_st* device) const
{
    if (!device)
        return {};
    const std::shared_ptr<Target> t = target(device);
    QMutexLocker lock(&t->mutex);
    return t->records;
}

std::shared_ptr<DeviceRecordWriter> SimRecordRestores::open(_device_st* device)
{
    if (!device || !device->attached || device->status != DeviceNormal)
        return std::make_shared<RefusingRecordWriter>(RecordWriteResult::DeviceGone);
    ++m_sessions;
    const Plan plan = m_plan;
    m_plan = Plan();
    if (plan.armed && plan.result == RecordWriteResult::DeviceGone)
        m_dropWatch.start();
    const SimBehaviour& b = m_sim.behaviour(device);
    return std::make_shared<SimRecordWriter>(target(device), device->connection, m_stepMs, b.trusted, b.locked,
                                             plan);
}

// A session that pulled its device's cable asks for it from the worker
// thread; the device leaves here, on the simulation's own thread.
void SimRecordRestores::pollDrops()
{
    bool waiting = false;
    for (auto it = m_targets.cbegin(); it != m_targets.cend(); ++it) {
        bool drop = false;
        {
            QMutexLocker lock(&it.value()->mutex);
            drop = it.value()->dropRequested;
            it.value()->dropRequested = false;
        }
        if (drop)
            m_sim.applyStatus(it.key(), DeviceOff);
        else
            waiting = true;
    }
    if (!waiting)
        m_dropWatch.stop();
}
