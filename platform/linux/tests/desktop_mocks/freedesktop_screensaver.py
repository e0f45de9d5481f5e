'''The freedesktop screen saver's inhibitors, for the tests of the desktop
sleep inhibitor: each Inhibit answers with the next cookie.'''

BUS_NAME = 'org.freedesktop.ScreenSaver'
MAIN_OBJ = '/org/freedesktop/ScreenSaver'
MAIN_IFACE = 'org.freedesktop.ScreenSaver'
SYSTEM_BUS = False


def load(mock, _parameters):
    mock.AddMethods(MAIN_IFACE, [
        ('Inhibit', 'ss', 'u', 'ret = 70 + len(self.call_log)'),
        ('UnInhibit', 'u', '', ''),
    ])
