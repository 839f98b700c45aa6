#pragma once
// CMonitoringTool: the link to a separate monitoring process. It creates a shared-memory segment
// and a message queue under the given names (replacing leftovers of a crashed run), so that the
// other process can open both by name, and removes both when deleted. Nothing throws: a name
// that cannot be created leaves isOpen() false.
#include <cstddef>
#include <memory>
#include <string>

class CMonitoringTool {
public:
    static constexpr std::size_t kSegmentBytes = 64 * 1024;
    static constexpr std::size_t kMessageBytes = 400;  // one real-time record

    CMonitoringTool(const char* queueName, int count, const char* segmentName);
    ~CMonitoringTool();
    CMonitoringTool(const CMonitoringTool&) = delete;
    CMonitoringTool& operator=(const CMonitoringTool&) = delete;

    const std::string& queueName() const { return m_queueName; }
    int count() const { return m_count; }
    const std::string& segmentName() const { return m_segmentName; }
    bool isOpen() const;

private:
    struct Shared;
    std::string m_queueName;
    int m_count;
    std::string m_segmentName;
    std::unique_ptr<Shared> m_shared;
};
