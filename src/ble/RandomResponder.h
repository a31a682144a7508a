#pragma once

namespace ostrel {

// Where the simulator takes the shape of its generated traffic from. Read each time it is needed,
// so a change applies to the next read, notification or newly enabled subscription.
class SimulatedResponder {
public:
    virtual ~SimulatedResponder() = default;
    // Bytes of every simulated read and notification.
    virtual int payloadSize() const = 0;
    // Seconds between simulated notifications of one subscription.
    virtual double defaultNotifyInterval() const = 0;
};

// Random payloads of a fixed size at a fixed period. Main thread only, like the simulator.
class RandomResponder final : public SimulatedResponder {
public:
    RandomResponder(int payloadSize, double defaultNotifyInterval)
        : m_payloadSize(payloadSize), m_defaultNotifyInterval(defaultNotifyInterval) {}

    int payloadSize() const override { return m_payloadSize; }
    double defaultNotifyInterval() const override { return m_defaultNotifyInterval; }
    void setPayloadSize(int size) { m_payloadSize = size; }
    void setDefaultNotifyInterval(double seconds) { m_defaultNotifyInterval = seconds; }

private:
    int m_payloadSize;
    double m_defaultNotifyInterval;
};

} // namespace ostrel
