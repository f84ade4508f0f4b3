#pragma once
// Progress and free-space interfaces the program implements for the backup
// reader, and the weighted sub-progress that splits one callback in parts.

#include <QString>
#include <QtGlobal>

class CIProgressCallback
{
public:
    virtual ~CIProgressCallback() = default;
    virtual void setRange(int max) = 0;
    virtual int range() const = 0;
    // Adds a step; false asks the caller to stop its work.
    virtual bool advance(double step) = 0;
    virtual bool finish() = 0;
};

class DiskSizeChecker
{
public:
    virtual ~DiskSizeChecker() = default;
    virtual bool hasEnoughSpace(const QString& path, qint64 needed) = 0;
};

// A part of a parent's progress worth `weight` units of the parent's range.
// The child counts in its own range (setRange); every step is scaled onto the
// weight. finish() tops the part up to its full weight but never finishes the
// parent, so a finished part does not make the whole bar jump to its end.
class CSubProgress : public CIProgressCallback
{
public:
    CSubProgress(CIProgressCallback* parent, double weight);

    void setRange(int max) override;
    int range() const override;
    bool advance(double step) override;
    bool finish() override;

    double weight() const { return m_weight; }
    // Units handed to the parent so far (at most the weight).
    double delivered() const { return m_delivered; }

private:
    CIProgressCallback* m_parent;
    double m_weight;
    int m_range;
    double m_done = 0;       // in the child's own units
    double m_delivered = 0;  // in the parent's units
};
