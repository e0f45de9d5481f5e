'''The desktop portal's session inhibitor, for the tests of the desktop
sleep inhibitor: Inhibit answers with a request object of its own, and
closing that request is logged among the portal's calls. With the parameter
"silent" Inhibit never answers, and the mock answers nothing more.'''

import dbus

BUS_NAME = 'org.freedesktop.portal.Desktop'
MAIN_OBJ = '/org/freedesktop/portal/desktop'
MAIN_IFACE = 'org.freedesktop.portal.Inhibit'
SYSTEM_BUS = False


def load(mock, parameters):
    if parameters.get('silent'):
        mock.AddMethod(MAIN_IFACE, 'Inhibit', 'sua{sv}', 'o', 'time.sleep(3600)')
        return
    mock.AddMethod(MAIN_IFACE, 'Inhibit', 'sua{sv}', 'o', '''
path = "/org/freedesktop/portal/desktop/request/t%d" % len(self.call_log)
self.AddObject(path, "org.freedesktop.portal.Request", {}, [("Close", "", "",
    "objects['/org/freedesktop/portal/desktop'].call_log.append((0, 'Close', [self.__dbus_object_path__]))")])
ret = dbus.ObjectPath(path)
''')
