#!/usr/bin/python3
# Walks the AT-SPI tree of the running application "ombrel" on the session's
# accessibility bus, as a screen reader sees it, and fails when a control a
# user acts on has no name, or when a combo box is named by one of its
# items (its current one) rather than by what it is. Run by
# tests/gui/atspi-check.sh.
import os
import sys
import time

import dbus

ACCESSIBLE = 'org.a11y.atspi.Accessible'
PROPERTIES = 'org.freedesktop.DBus.Properties'
INTERACTIVE = {'push button', 'check box', 'radio button', 'combo box', 'text', 'list', 'tree', 'table',
               'tree table', 'spin button', 'slider', 'progress bar', 'toggle button', 'menu item', 'page tab',
               'link'}
# Items of views are named by their data; the walk stops at the view.
STOP_AT = {'list', 'tree', 'table', 'tree table', 'scroll bar', 'menu'}


def name_of(bus, node):
    return str(bus.get_object(*node).Get(ACCESSIBLE, 'Name', dbus_interface=PROPERTIES))


def children(bus, node):
    return [tuple(child) for child in bus.get_object(*node).GetChildren(dbus_interface=ACCESSIBLE)]


# The names of the items in a combo box's list.
def item_names(bus, combo):
    names = set()
    for child in children(bus, combo):
        for item in children(bus, child):
            names.add(name_of(bus, item))
    return names


def walk(bus, node, trail, found):
    obj = bus.get_object(*node)
    role = str(obj.GetRoleName(dbus_interface=ACCESSIBLE))
    name = name_of(bus, node)
    here = trail + '/' + (name or '<' + role + '>')
    if role in INTERACTIVE:
        found['controls'] += 1
        if not name.strip():
            found['unnamed'].append(here + ' (' + role + ')')
    if role == 'combo box':
        items = item_names(bus, node)
        found['combos'].append('%s (%d items)' % (name, len(items)))
        if not items:
            found['unnamed'].append(here + ' (combo box whose items are not listed)')
        elif name in items:
            found['unnamed'].append(here + ' (combo box named by its item)')
    if role in STOP_AT or len(trail) > 2000:
        return
    for child in obj.GetChildren(dbus_interface=ACCESSIBLE):
        walk(bus, tuple(child), here, found)


# False once the application has ended (a zombie counts as ended).
def application_runs():
    pid = os.environ.get('OMBREL_APP_PID')
    if not pid:
        return True
    try:
        with open('/proc/%s/stat' % pid) as stat:
            return stat.read().rsplit(')', 1)[1].split()[0] != 'Z'
    except OSError:
        return False


def main():
    session = dbus.SessionBus()
    address = session.get_object('org.a11y.Bus', '/org/a11y/bus').GetAddress(dbus_interface='org.a11y.Bus')
    bus = dbus.bus.BusConnection(address)
    deadline = time.monotonic() + 60
    while True:
        try:
            # The registry is asked for by name each time: one that ends while
            # the bus starts (as on a loaded machine) is started again.
            root = bus.get_object('org.a11y.atspi.Registry', '/org/a11y/atspi/accessible/root')
            apps = [tuple(a) for a in root.GetChildren(dbus_interface=ACCESSIBLE)]
            ours = [a for a in apps if name_of(bus, a) == 'ombrel']
            # The window's controls are there once the application has a child.
            if ours and bus.get_object(*ours[0]).Get(ACCESSIBLE, 'ChildCount', dbus_interface=PROPERTIES) > 0:
                break
        except dbus.exceptions.DBusException as error:
            last_error = error
        else:
            last_error = None
        if not application_runs():
            print('ombrel ended before it showed on the accessibility bus')
            return 1
        if time.monotonic() > deadline:
            print('ombrel did not show on the accessibility bus' + (': %s' % last_error if last_error else ''))
            return 1
        time.sleep(0.2)
    time.sleep(1)  # the window's widgets, once shown
    found = {'controls': 0, 'unnamed': [], 'combos': []}
    walk(bus, ours[0], '', found)
    print('controls: %d, without a name of their own: %d' % (found['controls'], len(found['unnamed'])))
    print('combo boxes: ' + ', '.join(found['combos']))
    for line in found['unnamed']:
        print('  ' + line)
    # The main window's drive, speed, view style and place boxes.
    return 0 if found['controls'] >= 20 and len(found['combos']) >= 4 and not found['unnamed'] else 1


sys.exit(main())
