"""A stand-in for the file manager on the session bus: records every
org.freedesktop.FileManager1.ShowItems call, one line of URIs per call, in the
file named by the first argument. Needs python3-gi (run it with /usr/bin/python3)."""
import sys

from gi.repository import Gio, GLib

XML = """<node><interface name="org.freedesktop.FileManager1">
<method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
<method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>"""

record = sys.argv[1]


def on_call(connection, sender, path, interface, method, params, invocation):
    uris, _startup = params.unpack()
    with open(record, "a") as f:
        f.write(method + " " + " ".join(uris) + "\n")
    invocation.return_value(None)


def on_bus(connection, name):
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    connection.register_object("/org/freedesktop/FileManager1", node.interfaces[0], on_call)


def on_name(connection, name):
    with open(record, "a") as f:
        f.write("ready\n")


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.FileManager1",
                 Gio.BusNameOwnerFlags.NONE, on_bus, on_name, None)
GLib.MainLoop().run()
