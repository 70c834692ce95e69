#!/usr/bin/python3
"""A StatusNotifierWatcher with a host, on the session bus, as a panel that
shows tray items (and their menus) offers it: programs register their items
here, and RegisteredStatusNotifierItems lists them. A test clicks an item's
menu entry through it as a panel that shows the menus does (Click), or
activates the item as swaybar does, which shows no menu (Activate). Prints
"ready" once it owns its name; ends when its standard input closes."""
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
PROPERTIES = (
    '<property name="RegisteredStatusNotifierItems" type="as" access="read"/>'
    '<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>'
    '<property name="ProtocolVersion" type="i" access="read"/>'
)


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.items = []

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # An item names its bus name, or its object path on the sender.
        item = service if not service.startswith("/") else sender + service
        if item not in self.items:
            self.items.append(item)
        self.StatusNotifierItemRegistered(item)

    @dbus.service.method(WATCHER, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.method("org.orvantix.test.TrayHost", in_signature="s", out_signature="b")
    def Click(self, label):
        """Clicks the menu item labelled `label` of the first registered item,
        as a panel does: the item's Menu (com.canonical.dbusmenu) is read with
        GetLayout and the item gets a "clicked" Event. False when no item or
        no menu entry has that label."""
        bus = dbus.SessionBus()
        for item in self.items:
            service, _, path = item.partition("/")
            path = "/" + path if path else "/StatusNotifierItem"
            properties = dbus.Interface(bus.get_object(service, path), dbus.PROPERTIES_IFACE)
            menu_path = properties.Get("org.kde.StatusNotifierItem", "Menu")
            menu = dbus.Interface(bus.get_object(service, menu_path), "com.canonical.dbusmenu")
            _, layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"))
            entry = find(layout, label)
            if entry is not None:
                menu.Event(entry, "clicked", dbus.String("", variant_level=1), dbus.UInt32(0))
                return True
        return False

    @dbus.service.method("org.orvantix.test.TrayHost", in_signature="ii", out_signature="b")
    def Activate(self, x, y):
        """Activates the newest registered item that is still there as
        swaybar does on a left click at (x, y), without showing its menu: the
        item decides what to show. False when no item answers."""
        return self.call_item("Activate", x, y)

    @dbus.service.method("org.orvantix.test.TrayHost", in_signature="ii", out_signature="b")
    def ContextMenu(self, x, y):
        """Asks the newest item for its context menu as swaybar does on a
        right click at (x, y), showing none itself. False when no item
        answers."""
        return self.call_item("ContextMenu", x, y)

    def call_item(self, method, x, y):
        bus = dbus.SessionBus()
        for item in reversed(self.items):
            service, _, path = item.partition("/")
            path = "/" + path if path else "/StatusNotifierItem"
            try:
                interface = dbus.Interface(bus.get_object(service, path), "org.kde.StatusNotifierItem")
                getattr(interface, method)(dbus.Int32(x), dbus.Int32(y))
                return True
            except dbus.exceptions.DBusException:
                continue
        return False

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, item):
        pass

    @dbus.service.signal(WATCHER, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, in_signature="", out_signature="s",
                         path_keyword="object_path", connection_keyword="connection")
    def Introspect(self, object_path, connection):
        # Clients read the properties through a proxy built from this: name
        # them (dbus-python leaves properties out).
        xml = dbus.service.Object.Introspect(self, object_path, connection)
        return xml.replace('<interface name="%s">' % WATCHER, '<interface name="%s">%s' % (WATCHER, PROPERTIES), 1)

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        return self.GetAll(interface)[prop]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }


def find(layout, label):
    entry, properties, children = layout
    if str(properties.get("label", "")).replace("&", "") == label:
        return entry
    for child in children:
        found = find(child, label)
        if found is not None:
            return found
    return None


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus)
    name = dbus.service.BusName(WATCHER, bus, do_not_queue=True)
    loop = GLib.MainLoop()
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_HUP | GLib.IO_IN, lambda *a: loop.quit() or False)
    print("ready", flush=True)
    loop.run()
    del name, watcher


if __name__ == "__main__":
    main()
