'''GNOME's session manager, only its inhibitors, for the tests of the
desktop sleep inhibitor: each Inhibit answers with the next cookie.'''

BUS_NAME = 'org.gnome.SessionManager'
MAIN_OBJ = '/org/gnome/SessionManager'
MAIN_IFACE = 'org.gnome.SessionManager'
SYSTEM_BUS = False


def load(mock, _parameters):
    mock.AddMethods(MAIN_IFACE, [
        ('Inhibit', 'susu', 'u', 'ret = 40 + len(self.call_log)'),
        ('Uninhibit', 'u', '', ''),
    ])
