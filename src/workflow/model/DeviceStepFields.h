#pragma once

// The settings of the device family: scanning, connections, GATT reads and writes, descriptors,
// with their defaults. `WorkflowStepConfig` holds them with every other family's; `forEachField`
// below is this family's part of the record's one list of fields.

#include "workflow/model/WorkflowStepFields.h"

namespace ostrel {

struct WorkflowDeviceStepFields {
    // Device and GATT steps.
    QString deviceMac;
    QString deviceName;
    double connectTimeoutSec = 10;
    QString serviceUuid;
    std::optional<double> discoverTimeoutSec;
    QString characteristicUuid;
    bool subscribeAllChars = false;
    std::optional<double> subscribeTimeoutSec;
    BLEValueFormat valueFormat = BLEValueFormat::hex;
    BLEEndian valueEndian = BLEEndian::little;
    QString writePayloadHex;
    bool writeWithResponse = true;
    WorkflowWriteSource writeSource = WorkflowWriteSource::text;
    QString writeFilePath;
    std::int64_t writeChunkSize = 0; // 0: the connection's maximum write length

    // Start Scan.
    QString scanServiceUuid;
    std::optional<double> scanTimeoutSec;
    bool scanAllowDuplicates = true;

    // Read Descriptor and Write Descriptor.
    QString descriptorUuid;
    QString descriptorPayloadHex;

    static constexpr int fieldCount = 20;

    // Calls `visit` for every field above, in order, with the member as one of `Config`, the whole
    // record.
    template <class Config, class Visitor>
    static constexpr void forEachField(Visitor&& visit) {
        visit("deviceMac", configMember<Config>(&Config::deviceMac));
        visit("deviceName", configMember<Config>(&Config::deviceName));
        visit("connectTimeoutSec", configMember<Config>(&Config::connectTimeoutSec));
        visit("serviceUuid", configMember<Config>(&Config::serviceUuid));
        visit("discoverTimeoutSec", configMember<Config>(&Config::discoverTimeoutSec));
        visit("characteristicUuid", configMember<Config>(&Config::characteristicUuid));
        visit("subscribeAllChars", configMember<Config>(&Config::subscribeAllChars));
        visit("subscribeTimeoutSec", configMember<Config>(&Config::subscribeTimeoutSec));
        visit("valueFormat", configMember<Config>(&Config::valueFormat));
        visit("valueEndian", configMember<Config>(&Config::valueEndian));
        visit("writePayloadHex", configMember<Config>(&Config::writePayloadHex));
        visit("writeWithResponse", configMember<Config>(&Config::writeWithResponse));
        visit("writeSource", configMember<Config>(&Config::writeSource));
        visit("writeFilePath", configMember<Config>(&Config::writeFilePath));
        visit("writeChunkSize", configMember<Config>(&Config::writeChunkSize));
        visit("scanServiceUuid", configMember<Config>(&Config::scanServiceUuid));
        visit("scanTimeoutSec", configMember<Config>(&Config::scanTimeoutSec));
        visit("scanAllowDuplicates", configMember<Config>(&Config::scanAllowDuplicates));
        visit("descriptorUuid", configMember<Config>(&Config::descriptorUuid));
        visit("descriptorPayloadHex", configMember<Config>(&Config::descriptorPayloadHex));
    }
};

} // namespace ostrel
