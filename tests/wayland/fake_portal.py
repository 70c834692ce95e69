#!/usr/bin/python3
"""A desktop portal for the tests, on the session bus: the Screenshot and
GlobalShortcuts interfaces of org.freedesktop.portal.Desktop, answering
through Request objects as the real portal does, plus a control interface
(org.orvantix.test.FakePortal) through which a test sets the answers, fires
shortcuts and reads what was asked.

    fake_portal.py [--name BUS_NAME] [--screenshot MODE] [--no-global-shortcuts]

MODE is "refuse:<response>" (answer with that response code, no picture),
"grant:<png file>" (answer with a copy of the file), "grim" (answer with the
screen as grim takes it at the moment of the answer), "silent" (keep the
request open until the test has it answered) or "none" (no Screenshot
interface). Prints "ready" once it owns its name.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

OBJECT = "/org/freedesktop/portal/desktop"
SCREENSHOT = "org.freedesktop.portal.Screenshot"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"
CONTROL = "org.orvantix.test.FakePortal"


def sender_part(sender):
    return sender.lstrip(":").replace(".", "_")


class Request(dbus.service.Object):
    def __init__(self, bus, path, portal):
        super().__init__(bus, path)
        self.path = path
        self.portal = portal

    @dbus.service.method(REQUEST, in_signature="", out_signature="")
    def Close(self):
        self.portal.record("Request.Close", self.path)
        self.portal.pending.pop(self.path, None)
        self.remove_from_connection()

    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass


class Session(dbus.service.Object):
    def __init__(self, bus, path, portal):
        super().__init__(bus, path)
        self.path = path
        self.portal = portal

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        self.portal.record("Session.Close", self.path)
        self.portal.sessions.pop(self.path, None)
        self.remove_from_connection()

    @dbus.service.signal(SESSION, signature="a{sv}")
    def Closed(self, details):
        pass


class Portal(dbus.service.Object):
    def __init__(self, bus, args):
        super().__init__(bus, OBJECT)
        self.bus = bus
        self.screenshot_mode = args.screenshot
        self.global_shortcuts = not args.no_global_shortcuts
        self.trigger_override = {}
        self.calls = []
        self.sessions = {}  # path -> {"sender": ..., "shortcuts": [...]}
        self.pending = {}  # path -> Request of a screenshot not answered yet

    def record(self, name, *arguments):
        self.calls.append([name] + [to_python(a) for a in arguments])

    def respond(self, sender, options, response, results):
        token = str(options.get("handle_token", "t%d" % len(self.calls)))
        path = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender_part(sender), token)
        request = Request(self.bus, path, self)
        if response is None:
            self.pending[path] = request
        else:
            GLib.idle_add(self.answer, request, response, results)
        return dbus.ObjectPath(path)

    @staticmethod
    def answer(request, response, results):
        request.Response(dbus.UInt32(response), dbus.Dictionary(results, signature="sv"))
        request.remove_from_connection()
        return False

    # --- properties ---
    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        if prop == "version" and interface == SCREENSHOT and self.screenshot_mode != "none":
            return dbus.UInt32(2)
        if prop == "version" and interface == SHORTCUTS and self.global_shortcuts:
            return dbus.UInt32(1)
        raise dbus.exceptions.DBusException(
            "No such interface or property", name="org.freedesktop.DBus.Error.UnknownProperty")

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        try:
            return {"version": self.Get(interface, "version")}
        except dbus.exceptions.DBusException:
            return dbus.Dictionary({}, signature="sv")

    # --- Screenshot ---
    def screenshot_answer(self):
        """(response, results) for the current mode; None while silent."""
        mode = self.screenshot_mode
        if mode == "silent":
            return None
        if mode.startswith("refuse:"):
            return int(mode.split(":", 1)[1]), {}
        if mode.startswith("grant:"):
            handle, copy = tempfile.mkstemp(prefix="fake-portal-", suffix=".png")
            os.close(handle)
            shutil.copyfile(mode.split(":", 1)[1], copy)
            return 0, {"uri": "file://" + copy}
        if mode == "grim":
            handle, shot = tempfile.mkstemp(prefix="fake-portal-", suffix=".png")
            os.close(handle)
            subprocess.run(["grim", shot], check=True)
            return 0, {"uri": "file://" + shot}
        if mode.startswith("uri:"):
            return 0, {"uri": mode.split(":", 1)[1]}
        raise dbus.exceptions.DBusException("bad mode " + mode)

    @dbus.service.method(SCREENSHOT, in_signature="sa{sv}", out_signature="o", sender_keyword="sender")
    def Screenshot(self, parent_window, options, sender=None):
        self.record("Screenshot", parent_window, options)
        if self.screenshot_mode == "none":
            raise dbus.exceptions.DBusException(
                "No such interface", name="org.freedesktop.DBus.Error.UnknownMethod")
        response, results = self.screenshot_answer() or (None, {})
        return self.respond(sender, options, response, results)

    # --- GlobalShortcuts ---
    def check_shortcuts(self):
        if not self.global_shortcuts:
            raise dbus.exceptions.DBusException(
                "No such interface", name="org.freedesktop.DBus.Error.UnknownMethod")

    @dbus.service.method(SHORTCUTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        self.check_shortcuts()
        self.record("CreateSession", options)
        token = str(options.get("session_handle_token", "s%d" % len(self.calls)))
        path = "/org/freedesktop/portal/desktop/session/%s/%s" % (sender_part(sender), token)
        self.sessions[path] = {"sender": sender, "shortcuts": [], "object": Session(self.bus, path, self)}
        return self.respond(sender, options, 0, {"session_handle": dbus.String(path)})

    def described(self, shortcuts):
        bound = []
        for shortcut_id, properties in shortcuts:
            trigger = self.trigger_override.get(str(shortcut_id), properties.get("preferred_trigger", ""))
            bound.append(dbus.Struct((dbus.String(shortcut_id), dbus.Dictionary({
                "description": dbus.String(properties.get("description", "")),
                "trigger_description": dbus.String(trigger),
            }, signature="sv")), signature="sa{sv}"))
        return dbus.Array(bound, signature="(sa{sv})")

    @dbus.service.method(SHORTCUTS, in_signature="oa(sa{sv})sa{sv}", out_signature="o", sender_keyword="sender")
    def BindShortcuts(self, session_handle, shortcuts, parent_window, options, sender=None):
        self.check_shortcuts()
        self.record("BindShortcuts", session_handle, shortcuts, parent_window, options)
        session = self.sessions.get(str(session_handle))
        if session is None or session["sender"] != sender:
            return self.respond(sender, options, 2, {})
        session["shortcuts"] = [(str(i), dict(p)) for i, p in shortcuts]
        return self.respond(sender, options, 0, {"shortcuts": self.described(shortcuts)})

    @dbus.service.method(SHORTCUTS, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def ListShortcuts(self, session_handle, options, sender=None):
        self.check_shortcuts()
        self.record("ListShortcuts", session_handle, options)
        session = self.sessions.get(str(session_handle))
        if session is None:
            return self.respond(sender, options, 2, {})
        return self.respond(sender, options, 0, {"shortcuts": self.described(session["shortcuts"])})

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Deactivated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="oa(sa{sv})")
    def ShortcutsChanged(self, session_handle, shortcuts):
        pass

    # --- control ---
    @dbus.service.method(CONTROL, in_signature="s", out_signature="")
    def SetScreenshotMode(self, mode):
        self.screenshot_mode = str(mode)

    @dbus.service.method(CONTROL, in_signature="", out_signature="u")
    def AnswerPending(self):
        """Answers the screenshots asked while silent as the current mode
        says; returns how many were waiting."""
        if self.screenshot_mode == "silent":
            return dbus.UInt32(0)
        waiting = list(self.pending.values())
        self.pending.clear()
        for request in waiting:
            response, results = self.screenshot_answer()
            self.answer(request, response, results)
        return dbus.UInt32(len(waiting))

    @dbus.service.method(CONTROL, in_signature="s", out_signature="u")
    def AnswerPendingWith(self, mode):
        """Answers the screenshots waiting as `mode` says, and keeps the
        current mode for the next ones; returns how many were waiting."""
        current, self.screenshot_mode = self.screenshot_mode, str(mode)
        try:
            return self.AnswerPending()
        finally:
            self.screenshot_mode = current

    @dbus.service.method(CONTROL, in_signature="ss", out_signature="")
    def SetTrigger(self, shortcut_id, trigger):
        """What the user picks in the portal's dialog for a shortcut."""
        self.trigger_override[str(shortcut_id)] = str(trigger)

    @dbus.service.method(CONTROL, in_signature="s", out_signature="b")
    def Press(self, shortcut_id):
        """The user presses and releases a bound shortcut: Activated, then
        Deactivated, on every session that has it. False when none has."""
        fired = False
        for path, session in list(self.sessions.items()):
            if any(i == shortcut_id for i, _ in session["shortcuts"]):
                options = dbus.Dictionary({}, signature="sv")
                self.Activated(dbus.ObjectPath(path), shortcut_id, dbus.UInt64(1000), options)
                self.Deactivated(dbus.ObjectPath(path), shortcut_id, dbus.UInt64(1100), options)
                fired = True
        return fired

    @dbus.service.method(CONTROL, in_signature="", out_signature="s")
    def Calls(self):
        return json.dumps(self.calls)

    @dbus.service.method(CONTROL, in_signature="", out_signature="s")
    def BoundShortcuts(self):
        return json.dumps({path: s["shortcuts"] for path, s in self.sessions.items()})


def to_python(value):
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): to_python(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [to_python(v) for v in value]
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.UInt32, dbus.Int32, dbus.UInt64, dbus.Int64, dbus.Byte)):
        return int(value)
    return str(value)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--name", default="org.freedesktop.portal.Desktop")
    parser.add_argument("--screenshot", default="refuse:2")
    parser.add_argument("--no-global-shortcuts", action="store_true")
    args = parser.parse_args()

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus, args)
    name = dbus.service.BusName(args.name, bus, do_not_queue=True)
    loop = GLib.MainLoop()
    # Ends with the test that started it: its standard input closes.
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_HUP | GLib.IO_IN, lambda *a: loop.quit() or False)
    print("ready", flush=True)
    loop.run()
    del name, portal


if __name__ == "__main__":
    main()
