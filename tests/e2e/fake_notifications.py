"""A notification server on the session bus whose user clicks at once: for
every Notify it emits ActionInvoked(id, "default") first and answers the call
only a moment later, so the click reaches the program before the toast's id.
Writes "ready" and then one line per Notify to the file named by the first
argument. Needs python3-gi (run it with /usr/bin/python3)."""
import sys

from gi.repository import Gio, GLib

XML = """<node><interface name="org.freedesktop.Notifications">
<method name="Notify">
  <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
  <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
  <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
  <arg type="u" direction="out"/>
</method>
<method name="CloseNotification"><arg type="u" direction="in"/></method>
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
<method name="GetServerInformation">
  <arg type="s" direction="out"/><arg type="s" direction="out"/>
  <arg type="s" direction="out"/><arg type="s" direction="out"/>
</method>
<signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
<signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
</interface></node>"""
PATH = "/org/freedesktop/Notifications"
INTERFACE = "org.freedesktop.Notifications"
REPLY_DELAY_MS = 300

record = sys.argv[1]
last_id = 0


def log(line):
    with open(record, "a") as f:
        f.write(line + "\n")


def on_call(connection, sender, path, interface, method, params, invocation):
    global last_id
    if method == "Notify":
        last_id += 1
        nid = last_id
        log(f"Notify {nid} {params.unpack()[3]}")
        connection.emit_signal(None, PATH, INTERFACE, "ActionInvoked",
                               GLib.Variant("(us)", (nid, "default")))

        def answer():
            invocation.return_value(GLib.Variant("(u)", (nid,)))
            return False
        GLib.timeout_add(REPLY_DELAY_MS, answer)
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("fake", "nuvol-tests", "1", "1.2")))
    else:
        invocation.return_value(None)


def on_bus(connection, name):
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    connection.register_object(PATH, node.interfaces[0], on_call)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications",
                 Gio.BusNameOwnerFlags.NONE, on_bus, lambda *_: log("ready"), None)
GLib.MainLoop().run()
