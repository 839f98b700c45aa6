/*
 * Holds two named Boost.Interprocess objects in optionals that are filled only when creation
 * succeeds; isOpen() and the destructor both go by them.
 */
#include "MonitoringTool/MonitoringTool.h"

#include <boost/interprocess/ipc/message_queue.hpp>
#include <boost/interprocess/managed_shared_memory.hpp>

#include <optional>

namespace bip = boost::interprocess;

struct CMonitoringTool::Shared {
    std::optional<bip::managed_shared_memory> segment;
    std::optional<bip::message_queue> queue;
};

CMonitoringTool::CMonitoringTool(const char* queueName, int count, const char* segmentName)
    : m_queueName(queueName ? queueName : ""), m_count(count), m_segmentName(segmentName ? segmentName : ""),
      m_shared(std::make_unique<Shared>()) {
    // A queue holds at least one message.
    const std::size_t messages = count > 0 ? std::size_t(count) : 1;
    try {
        if (!m_segmentName.empty()) {
            // create_only throws if the name exists, so a leftover must go first. A failure here
            // also skips the queue, leaving both optionals empty.
            bip::shared_memory_object::remove(m_segmentName.c_str());
            m_shared->segment.emplace(bip::create_only, m_segmentName.c_str(), kSegmentBytes);
        }
        if (!m_queueName.empty()) {
            bip::message_queue::remove(m_queueName.c_str());
            m_shared->queue.emplace(bip::create_only, m_queueName.c_str(), messages, kMessageBytes);
        }
    } catch (const std::exception&) {
        // isOpen() reports it; what was made is removed by the destructor.
    }
}

CMonitoringTool::~CMonitoringTool() {
    // Noted before reset() empties the optionals. Only names this object created are removed, so a
    // failed creation does not delete a name made by someone else in the meantime.
    const bool hadSegment = m_shared->segment.has_value(), hadQueue = m_shared->queue.has_value();
    m_shared->queue.reset();
    m_shared->segment.reset();
    if (hadQueue) bip::message_queue::remove(m_queueName.c_str());
    if (hadSegment) bip::shared_memory_object::remove(m_segmentName.c_str());
}

bool CMonitoringTool::isOpen() const { return m_shared->segment.has_value() && m_shared->queue.has_value(); }
