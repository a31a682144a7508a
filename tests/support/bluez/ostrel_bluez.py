'''BlueZ mock for the Bluetooth tests: the stock bluez5 template plus what a GATT central needs.

Loaded with `python3 -m dbusmock --system --template <this file>`. On top of bluez5 (adapters,
devices, discovery) it offers, on the root object's interface "org.ostrel.BluezMock":

  AddLEAdapter(name, alias) -> path       an adapter that can also advertise (LEAdvertisingManager1)
  RemoveLEAdapter(name)                   the adapter goes away with everything under it, each object
                                          announced with InterfacesRemoved, devices before the
                                          adapter (a dongle pulled out)
  SetPowered(name, powered)               switches an adapter on or off
  EndDiscovery(name)                      the adapter stops discovering by itself
  AddLEDevice(adapter, address, adv)      a device in range; `adv` is JSON (see _advertisement)
  Advertise(device, adv)                  changes what the device advertises (RSSI, name, ...)
  SetName(device, name)                   the device's Name alone changes (a scan response heard late)
  SetMTU(device, mtu)                     the ATT MTU negotiated with the device, on its characteristics
  ForgetProperties(device, names)         BlueZ no longer holds these of the device (an RSSI once it
                                          stops hearing it): gone, and announced as invalidated
  AddService(device, uuid) -> path
  AddCharacteristic(service, uuid, flags, value) -> path   notify/indicate get their CCCD
  AddDescriptor(characteristic, uuid, value) -> path
  RemoveGattObject(path)                  a service, characteristic or descriptor goes with everything
                                          under it, each object announced with InterfacesRemoved,
                                          the deepest first (the device's GATT database changed)
  Notify(characteristic, value) -> sent   a notification, sent only while notifying
  NotifyOnStart(characteristic, value)    the device notifies `value` as soon as its CCCD is
                                          written: the next StartNotify sends it before it answers,
                                          as bluetoothd passes on what comes while its CCCD write
                                          is still pending
  OfferAcquireNotify(characteristic)      the characteristic also notifies over a socket
                                          (AcquireNotify, NotifyAcquired), as bluetoothd offers it
  SetFailure(path, method, error, message)
        the next calls of `method` on `path` fail with the D-Bus error `error` (for WriteValue,
        write requests only: a write command, which the device never answers, fails only as
        bluetoothd refuses it, when it is longer than the MTU allows); two error names
        are special: "silent" answers without doing anything (a Connect that never completes),
        "drop" loses the device's link first and then fails (a request cut off by a disconnection);
        an empty `error` clears the failure
  DropConnection(device)                  the link is lost (Connected and ServicesResolved false)
  CompleteConnection(device)              a link BlueZ was making comes up (Connected and
                                          ServicesResolved true), asked for or not
  CallLog(path) -> JSON                   the GATT and device calls made on `path`, oldest first
  Advertisement(adapter) -> JSON          the registered advertisement's properties, or "null"
  ReleaseBusName() / TakeBusName()        bluetoothd leaves the bus (its name is dropped, its
                                          objects unreachable, its registered advertisements and
                                          discovery forgotten) and comes back with the same objects;
                                          the mock's own interface stays reachable by its unique name
'''

import json
import socket

import dbus
import dbus.bus

from dbusmock import OBJECT_MANAGER_IFACE, mockobject
from dbusmock.templates import bluez5

BUS_NAME = bluez5.BUS_NAME
MAIN_OBJ = bluez5.MAIN_OBJ
SYSTEM_BUS = True
IS_OBJECT_MANAGER = True

MOCK_IFACE = 'org.ostrel.BluezMock'
ADAPTER_IFACE = 'org.bluez.Adapter1'
DEVICE_IFACE = 'org.bluez.Device1'
ADV_MANAGER_IFACE = 'org.bluez.LEAdvertisingManager1'
SERVICE_IFACE = 'org.bluez.GattService1'
CHRC_IFACE = 'org.bluez.GattCharacteristic1'
DESC_IFACE = 'org.bluez.GattDescriptor1'
ADVERTISEMENT_IFACE = 'org.bluez.LEAdvertisement1'
CCCD = '00002902-0000-1000-8000-00805f9b34fb'


def load(mock, parameters):
    bluez5.load(mock, parameters)
    mock.AddMethods(MOCK_IFACE, [
        ('AddLEAdapter', 'ss', 'o', add_le_adapter),
        ('RemoveLEAdapter', 's', '', remove_le_adapter),
        ('SetPowered', 'sb', '', set_powered),
        ('EndDiscovery', 's', '', end_discovery),
        ('AddLEDevice', 'sss', 'o', add_le_device),
        ('Advertise', 'os', '', advertise),
        ('AddService', 'os', 'o', add_service),
        ('AddCharacteristic', 'osasay', 'o', add_characteristic),
        ('AddDescriptor', 'osay', 'o', add_descriptor),
        ('RemoveGattObject', 'o', '', remove_gatt_object),
        ('Notify', 'oay', 'b', notify),
        ('NotifyOnStart', 'oay', '', notify_on_start),
        ('OfferAcquireNotify', 'o', '', offer_acquire_notify),
        ('SetFailure', 'osss', '', set_failure),
        ('DropConnection', 'o', '', drop_connection),
        ('CompleteConnection', 'o', '', complete_connection),
        ('CallLog', 'o', 's', call_log),
        ('Advertisement', 's', 's', advertisement),
        ('SetName', 'os', '', set_name),
        ('SetMTU', 'oq', '', set_mtu),
        ('ForgetProperties', 'oas', '', forget_properties),
        ('ReleaseBusName', '', '', release_bus_name),
        ('TakeBusName', '', '', take_bus_name),
    ])


# --- helpers ---------------------------------------------------------------------------------

def _object(path):
    path = str(path)
    if path not in mockobject.objects:
        raise dbus.exceptions.DBusException(f'No object {path}', name='org.ostrel.BluezMock.NoSuchObject')
    return mockobject.objects[path]


def _emit_added(path, interface, props):
    mockobject.objects['/'].EmitSignal(OBJECT_MANAGER_IFACE, 'InterfacesAdded', 'oa{sa{sv}}',
                                       [dbus.ObjectPath(path), {interface: props}])


def _changed(obj, interface, props):
    obj.props[interface].update(props)
    obj.EmitSignal(dbus.PROPERTIES_IFACE, 'PropertiesChanged', 'sa{sv}as', [interface, props, []])


def _record(obj, method, **details):
    entry = {'method': method}
    entry.update(details)
    obj.ostrel_log.append(entry)


def _device_path(path):
    parts = str(path).split('/')
    return '/'.join(parts[:5])  # /org/bluez/hciN/dev_...


def _new_object(path, interface, props, methods):
    mockobject.objects['/'].AddObject(path, interface, props, methods)
    obj = mockobject.objects[path]
    obj.ostrel_failures = {}
    obj.ostrel_log = []
    return obj


def _check_failure(obj, method):
    '''Applies a failure set with SetFailure; returns True when the call must do nothing.'''
    failure = obj.ostrel_failures.get(method)
    if not failure:
        return False
    error, message = failure
    if error == 'silent':
        return True
    if error == 'drop':
        drop_connection(mockobject.objects['/'], _device_path(obj.path))
        raise dbus.exceptions.DBusException(message or 'Not connected', name='org.bluez.Error.Failed')
    raise dbus.exceptions.DBusException(message, name=error)


def _full_uuid(uuid):
    '''UUID text as bluetoothd writes it: 128 bits, lower case.'''
    uuid = str(uuid).lower()
    if len(uuid) == 4:
        uuid = '0000' + uuid
    if len(uuid) == 8:
        uuid += '-0000-1000-8000-00805f9b34fb'
    return uuid


def _bytes(value):
    return dbus.Array([dbus.Byte(b) for b in value], signature='y')


def _advertisement(adv):
    '''Device1 properties from the JSON text {"name", "rssi", "uuids", "manufacturer": {id: hex}}.'''
    data = json.loads(adv) if adv else {}
    props = {}
    if 'name' in data:
        props['Name'] = dbus.String(data['name'], variant_level=1)
        props['Alias'] = dbus.String(data['name'], variant_level=1)
    if 'rssi' in data:
        props['RSSI'] = dbus.Int16(data['rssi'], variant_level=1)
    if 'uuids' in data:
        props['UUIDs'] = dbus.Array([_full_uuid(u) for u in data['uuids']], signature='s', variant_level=1)
    if 'manufacturer' in data:
        props['ManufacturerData'] = dbus.Dictionary(
            {dbus.UInt16(int(k)): dbus.Array([dbus.Byte(b) for b in bytes.fromhex(v)], signature='y', variant_level=1)
             for k, v in data['manufacturer'].items()},
            signature='qv', variant_level=1)
    return props


# --- adapters ----------------------------------------------------------------------------------

def add_le_adapter(self, name, alias):
    path = bluez5.AddAdapter(self, name, alias)
    adapter = mockobject.objects[path]
    adapter.ostrel_failures = {}
    adapter.ostrel_log = []
    adapter.ostrel_advertisement = None
    advertising = {
        'ActiveInstances': dbus.Byte(0, variant_level=1),
        'SupportedInstances': dbus.Byte(5, variant_level=1),
        'SupportedIncludes': dbus.Array(['local-name'], signature='s', variant_level=1),
    }
    adapter.AddProperties(ADV_MANAGER_IFACE, advertising)
    # bluetoothd announces the advertising manager of an adapter on its own, as it sets it up.
    _emit_added(path, ADV_MANAGER_IFACE, advertising)
    # Discovery as bluetoothd runs it: refused while the adapter is off, and open to SetFailure.
    adapter.AddMethods(ADAPTER_IFACE, [
        ('StartDiscovery', '', '', start_discovery),
        ('StopDiscovery', '', '', stop_discovery),
    ])
    adapter.AddMethods(ADV_MANAGER_IFACE, [
        ('RegisterAdvertisement', 'oa{sv}', '', register_advertisement),
        ('UnregisterAdvertisement', 'o', '', unregister_advertisement),
    ])
    return path


def _remove_tree(top):
    '''Removes the object at `top` and everything under it, the deepest first, each announced.'''
    _object(top)
    manager = mockobject.objects['/']
    below = sorted((p for p in mockobject.objects if p.startswith(top + '/')), key=len, reverse=True)
    for path in below + [top]:
        interfaces = [i for i in mockobject.objects[path].props.keys() if i.startswith('org.bluez.')]
        manager.RemoveObject(path)
        manager.EmitSignal(OBJECT_MANAGER_IFACE, 'InterfacesRemoved', 'oas',
                           [dbus.ObjectPath(path), dbus.Array(interfaces, signature='s')])


def remove_le_adapter(self, name):
    _remove_tree('/org/bluez/' + name)


def _set_discovering(adapter, discovering):
    _changed(adapter, ADAPTER_IFACE, {'Discovering': dbus.Boolean(discovering, variant_level=1)})


def start_discovery(adapter):
    _record(adapter, 'StartDiscovery')
    if not adapter.props[ADAPTER_IFACE]['Powered']:
        raise dbus.exceptions.DBusException('Resource Not Ready', name='org.bluez.Error.NotReady')
    if _check_failure(adapter, 'StartDiscovery'):
        return
    if adapter.props[ADAPTER_IFACE]['Discovering']:
        raise dbus.exceptions.DBusException('Operation already in progress', name='org.bluez.Error.InProgress')
    _set_discovering(adapter, True)


def stop_discovery(adapter):
    _record(adapter, 'StopDiscovery')
    if not adapter.props[ADAPTER_IFACE]['Discovering']:
        raise dbus.exceptions.DBusException('No discovery started', name='org.bluez.Error.Failed')
    _set_discovering(adapter, False)


def end_discovery(self, name):
    _set_discovering(_object('/org/bluez/' + name), False)


def set_powered(self, name, powered):
    adapter = _object('/org/bluez/' + name)
    _changed(adapter, ADAPTER_IFACE, {'Powered': dbus.Boolean(powered, variant_level=1)})
    if powered:
        return
    # Switched off, the adapter stops discovering and loses every link.
    if adapter.props[ADAPTER_IFACE]['Discovering']:
        _set_discovering(adapter, False)
    for path, obj in list(mockobject.objects.items()):
        if path.startswith(adapter.path + '/') and DEVICE_IFACE in obj.props and obj.props[DEVICE_IFACE]['Connected']:
            drop_connection(self, path)


def _advertisement_properties(adapter, path):
    '''Reads the advertisement from whichever client exported it, as bluetoothd does.'''
    bus = adapter.connection
    names = bus.call_blocking('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
                              'ListNames', '', [])
    own = bus.get_unique_name()
    for name in names:
        if not name.startswith(':') or name == own:
            continue
        try:
            props = bus.call_blocking(name, path, dbus.PROPERTIES_IFACE, 'GetAll', 's', [ADVERTISEMENT_IFACE],
                                      timeout=2)
        except dbus.exceptions.DBusException:
            continue
        if props:
            return {str(k): (list(map(str, v)) if isinstance(v, dbus.Array) else str(v)) for k, v in props.items()}
    return None


def register_advertisement(adapter, path, _options):
    _record(adapter, 'RegisterAdvertisement', path=str(path))
    _check_failure(adapter, 'RegisterAdvertisement')
    if adapter.ostrel_advertisement is not None and adapter.ostrel_advertisement['path'] == str(path):
        raise dbus.exceptions.DBusException('Already Exists', name='org.bluez.Error.AlreadyExists')
    adapter.ostrel_advertisement = {'path': str(path), 'properties': _advertisement_properties(adapter, str(path))}


def unregister_advertisement(adapter, path):
    _record(adapter, 'UnregisterAdvertisement', path=str(path))
    current = adapter.ostrel_advertisement
    if current is None or current['path'] != str(path):
        raise dbus.exceptions.DBusException('Does Not Exist', name='org.bluez.Error.DoesNotExist')
    adapter.ostrel_advertisement = None


def advertisement(self, name):
    adapter = _object('/org/bluez/' + name)
    current = adapter.ostrel_advertisement
    return json.dumps(current['properties'] if current else None)


# --- devices -----------------------------------------------------------------------------------

def add_le_device(self, adapter_name, address, adv):
    adapter_path = '/org/bluez/' + adapter_name
    _object(adapter_path)
    path = adapter_path + '/dev_' + address.replace(':', '_').upper()
    props = {
        'Address': dbus.String(address, variant_level=1),
        'AddressType': dbus.String('random', variant_level=1),
        'Name': dbus.String('', variant_level=1),
        'Alias': dbus.String(address.replace(':', '-'), variant_level=1),
        'Appearance': dbus.UInt16(0, variant_level=1),
        'UUIDs': dbus.Array([], signature='s', variant_level=1),
        'Paired': dbus.Boolean(False, variant_level=1),
        'Connected': dbus.Boolean(False, variant_level=1),
        'Trusted': dbus.Boolean(False, variant_level=1),
        'Blocked': dbus.Boolean(False, variant_level=1),
        'LegacyPairing': dbus.Boolean(False, variant_level=1),
        'Adapter': dbus.ObjectPath(adapter_path, variant_level=1),
        'ServicesResolved': dbus.Boolean(False, variant_level=1),
    }
    props.update(_advertisement(adv))
    if not props['Name']:
        del props['Name']
    device = _new_object(path, DEVICE_IFACE, props, [
        ('Connect', '', '', device_connect),
        ('Disconnect', '', '', device_disconnect),
        ('Pair', '', '', ''),
        ('CancelPairing', '', '', ''),
    ])
    device.ostrel_next = 1
    _emit_added(path, DEVICE_IFACE, props)
    return path


def advertise(self, device_path, adv):
    _changed(_object(device_path), DEVICE_IFACE, _advertisement(adv))


def set_name(self, device_path, name):
    _changed(_object(device_path), DEVICE_IFACE, {'Name': dbus.String(name, variant_level=1)})


def set_mtu(self, device_path, mtu):
    prefix = str(device_path) + '/'
    for path, obj in list(mockobject.objects.items()):
        if path.startswith(prefix) and CHRC_IFACE in obj.props:
            _changed(obj, CHRC_IFACE, {'MTU': dbus.UInt16(mtu, variant_level=1)})


def forget_properties(self, device_path, names):
    device = _object(device_path)
    for name in names:
        device.props[DEVICE_IFACE].pop(str(name), None)
    device.EmitSignal(dbus.PROPERTIES_IFACE, 'PropertiesChanged', 'sa{sv}as',
                      [DEVICE_IFACE, dbus.Dictionary({}, signature='sv'), dbus.Array(names, signature='s')])


def device_connect(device):
    _record(device, 'Connect')
    if _check_failure(device, 'Connect'):
        return
    if device.props[DEVICE_IFACE]['Connected']:
        raise dbus.exceptions.DBusException('Already Connected', name='org.bluez.Error.AlreadyConnected')
    complete_connection(mockobject.objects['/'], device.path)


def complete_connection(self, device_path):
    device = _object(device_path)
    _changed(device, DEVICE_IFACE, {'Connected': dbus.Boolean(True, variant_level=1)})
    _changed(device, DEVICE_IFACE, {'ServicesResolved': dbus.Boolean(True, variant_level=1)})


def device_disconnect(device):
    _record(device, 'Disconnect')
    if _check_failure(device, 'Disconnect'):
        return
    if device.props[DEVICE_IFACE]['Connected']:
        drop_connection(mockobject.objects['/'], device.path)


def drop_connection(self, device_path):
    device = _object(device_path)
    prefix = str(device_path) + '/'
    for path, obj in list(mockobject.objects.items()):
        if path.startswith(prefix) and CHRC_IFACE in obj.props and obj.props[CHRC_IFACE].get('Notifying'):
            _changed(obj, CHRC_IFACE, {'Notifying': dbus.Boolean(False, variant_level=1)})
    _changed(device, DEVICE_IFACE, {'ServicesResolved': dbus.Boolean(False, variant_level=1),
                                    'Connected': dbus.Boolean(False, variant_level=1)})


# --- GATT --------------------------------------------------------------------------------------

def _next_handle(device):
    handle = device.ostrel_next
    device.ostrel_next += 1
    return handle


def add_service(self, device_path, uuid):
    device = _object(device_path)
    path = f'{device_path}/service{_next_handle(device):04x}'
    props = {
        'UUID': dbus.String(_full_uuid(uuid), variant_level=1),
        'Primary': dbus.Boolean(True, variant_level=1),
        'Device': dbus.ObjectPath(device_path, variant_level=1),
        'Includes': dbus.Array([], signature='o', variant_level=1),
    }
    _new_object(path, SERVICE_IFACE, props, [])
    _emit_added(path, SERVICE_IFACE, props)
    return path


def add_characteristic(self, service_path, uuid, flags, value):
    _object(service_path)
    device = _object(_device_path(service_path))
    path = f'{service_path}/char{_next_handle(device):04x}'
    props = {
        'UUID': dbus.String(_full_uuid(uuid), variant_level=1),
        'Service': dbus.ObjectPath(service_path, variant_level=1),
        'Value': dbus.Array(_bytes(value), signature='y', variant_level=1),
        'Notifying': dbus.Boolean(False, variant_level=1),
        'Flags': dbus.Array(list(flags), signature='s', variant_level=1),
        'MTU': dbus.UInt16(23, variant_level=1),
    }
    _new_object(path, CHRC_IFACE, props, [
        ('ReadValue', 'a{sv}', 'ay', characteristic_read),
        ('WriteValue', 'aya{sv}', '', characteristic_write),
        ('StartNotify', '', '', start_notify),
        ('StopNotify', '', '', stop_notify),
    ])
    _emit_added(path, CHRC_IFACE, props)
    if 'notify' in flags or 'indicate' in flags:
        add_descriptor(self, path, CCCD, [0, 0])
    return path


def add_descriptor(self, characteristic_path, uuid, value):
    _object(characteristic_path)
    device = _object(_device_path(characteristic_path))
    path = f'{characteristic_path}/desc{_next_handle(device):04x}'
    props = {
        'UUID': dbus.String(_full_uuid(uuid), variant_level=1),
        'Characteristic': dbus.ObjectPath(characteristic_path, variant_level=1),
        'Value': dbus.Array(_bytes(value), signature='y', variant_level=1),
        'Flags': dbus.Array(['read', 'write'], signature='s', variant_level=1),
    }
    _new_object(path, DESC_IFACE, props, [
        ('ReadValue', 'a{sv}', 'ay', descriptor_read),
        ('WriteValue', 'aya{sv}', '', descriptor_write),
    ])
    _emit_added(path, DESC_IFACE, props)
    return path


def remove_gatt_object(self, path):
    path = str(path)
    if not any(i in _object(path).props for i in (SERVICE_IFACE, CHRC_IFACE, DESC_IFACE)):
        raise dbus.exceptions.DBusException(f'{path} is no GATT object', name='org.ostrel.BluezMock.NotGatt')
    _remove_tree(path)


def _require_connection(obj):
    if not mockobject.objects[_device_path(obj.path)].props[DEVICE_IFACE]['Connected']:
        raise dbus.exceptions.DBusException('Not connected', name='org.bluez.Error.Failed')


def characteristic_read(chrc, _options):
    _record(chrc, 'ReadValue')
    _require_connection(chrc)
    _check_failure(chrc, 'ReadValue')
    return chrc.props[CHRC_IFACE]['Value']


def characteristic_write(chrc, value, options):
    kind = str(options.get('type', 'request'))
    _record(chrc, 'WriteValue', value=bytes(value).hex(), type=kind)
    _require_connection(chrc)
    if kind == 'command':
        # bluetoothd sends a write command in one ATT packet (opcode and handle take 3 bytes of
        # the MTU) and refuses one that does not fit; the device never answers a command, so
        # failures set for WriteValue (the device's ATT errors) apply to requests only.
        if len(value) > int(chrc.props[CHRC_IFACE]['MTU']) - 3:
            raise dbus.exceptions.DBusException('Failed to initiate write', name='org.bluez.Error.Failed')
        return
    _check_failure(chrc, 'WriteValue')


def start_notify(chrc):
    _record(chrc, 'StartNotify')
    _require_connection(chrc)
    if _check_failure(chrc, 'StartNotify'):
        return
    first = getattr(chrc, 'ostrel_first_value', None)
    if first is not None:
        chrc.ostrel_first_value = None
        _changed(chrc, CHRC_IFACE, {'Value': dbus.Array(_bytes(first), signature='y', variant_level=1)})
    _changed(chrc, CHRC_IFACE, {'Notifying': dbus.Boolean(True, variant_level=1)})


def stop_notify(chrc):
    _record(chrc, 'StopNotify')
    _require_connection(chrc)
    if _check_failure(chrc, 'StopNotify'):
        return
    _changed(chrc, CHRC_IFACE, {'Notifying': dbus.Boolean(False, variant_level=1)})


def offer_acquire_notify(self, characteristic_path):
    chrc = _object(characteristic_path)
    chrc.ostrel_acquired = None
    chrc.AddProperties(CHRC_IFACE, {'NotifyAcquired': dbus.Boolean(False, variant_level=1)})
    chrc.AddMethods(CHRC_IFACE, [('AcquireNotify', 'a{sv}', 'hq', acquire_notify)])


def _acquired_closed(chrc):
    chrc.ostrel_acquired.close()
    chrc.ostrel_acquired = None
    _changed(chrc, CHRC_IFACE, {'NotifyAcquired': dbus.Boolean(False, variant_level=1)})


def acquire_notify(chrc, _options):
    _record(chrc, 'AcquireNotify')
    _require_connection(chrc)
    _check_failure(chrc, 'AcquireNotify')
    if chrc.ostrel_acquired is not None:
        raise dbus.exceptions.DBusException('Notify already acquired', name='org.bluez.Error.NotPermitted')
    ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    chrc.ostrel_acquired = ours
    _changed(chrc, CHRC_IFACE, {'NotifyAcquired': dbus.Boolean(True, variant_level=1)})
    fd = dbus.types.UnixFd(theirs)  # a copy of its own
    theirs.close()
    return (fd, dbus.UInt16(23))


def notify_on_start(self, characteristic_path, value):
    _object(characteristic_path).ostrel_first_value = bytes(value)


def notify(self, characteristic_path, value):
    chrc = _object(characteristic_path)
    if getattr(chrc, 'ostrel_acquired', None) is not None:
        try:
            chrc.ostrel_acquired.send(bytes(value))
            return True
        except OSError:
            _acquired_closed(chrc)  # the client closed its end
            return False
    if not chrc.props[CHRC_IFACE]['Notifying']:
        return False
    _changed(chrc, CHRC_IFACE, {'Value': dbus.Array(_bytes(value), signature='y', variant_level=1)})
    return True


def descriptor_read(desc, _options):
    _record(desc, 'ReadValue')
    _require_connection(desc)
    _check_failure(desc, 'ReadValue')
    return desc.props[DESC_IFACE]['Value']


def descriptor_write(desc, value, _options):
    _record(desc, 'WriteValue', value=bytes(value).hex())
    _require_connection(desc)
    _check_failure(desc, 'WriteValue')
    desc.props[DESC_IFACE]['Value'] = dbus.Array(_bytes(value), signature='y', variant_level=1)


# --- failures and inspection -------------------------------------------------------------------

def set_failure(self, path, method, error, message):
    obj = _object(path)
    if error:
        obj.ostrel_failures[str(method)] = (str(error), str(message))
    else:
        obj.ostrel_failures.pop(str(method), None)


def call_log(self, path):
    return json.dumps(_object(path).ostrel_log)


def release_bus_name(self):
    self.connection.release_name(BUS_NAME)
    # A bluetoothd that stops forgets the advertisements registered with it and the discovery
    # its clients asked for.
    for obj in list(mockobject.objects.values()):
        if hasattr(obj, 'ostrel_advertisement'):
            obj.ostrel_advertisement = None
        if ADAPTER_IFACE in obj.props:
            obj.props[ADAPTER_IFACE]['Discovering'] = dbus.Boolean(False, variant_level=1)


def take_bus_name(self):
    self.connection.request_name(BUS_NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
