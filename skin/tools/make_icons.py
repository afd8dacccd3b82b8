#!/usr/bin/env python3
"""Writes the client's line icons as SVG files into skin/client/icons.

Every icon is one drawing on a 24-unit grid with one stroke weight. A button
gets the same drawing in four colours (normal, hover, pressed, disabled); the
hover and pressed files also carry the rounded key the button sits on, so the
states differ by colour only. Run it after changing a drawing:

    python3 skin/tools/make_icons.py
"""
import os

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "client", "icons")

TEXT = "#C5C9D0"
BRIGHT = "#FFFFFF"
ACCENT = "#3BA7F5"
ACCENT_HOT = "#5BB8F8"
ACCENT_DOWN = "#2A8FDB"
DISABLED = "#5A606B"
HOVER = "#363A44"
PRESSED = "#40444F"
DANGER = "#E5484D"

# Stroked drawings: each entry is a list of SVG elements drawn with the
# icon colour as stroke; "F:" entries are filled shapes instead.
ICONS = {
    "play": ["F:<path d='M8.5 5.5v13l10.5-6.5z' stroke-linejoin='round'/>"],
    "pause": ["F:<rect x='7' y='5.5' width='3.4' height='13' rx='1'/>",
              "F:<rect x='13.6' y='5.5' width='3.4' height='13' rx='1'/>"],
    "stop": ["F:<rect x='6.5' y='6.5' width='11' height='11' rx='1.6'/>"],
    "prev": ["<path d='M6.5 6v12'/>", "F:<path d='M18 6.5v11l-8.5-5.5z' stroke-linejoin='round'/>"],
    "next": ["<path d='M17.5 6v12'/>", "F:<path d='M6 6.5v11l8.5-5.5z' stroke-linejoin='round'/>"],
    "rewind": ["F:<path d='M11.5 6.5v11L4 12z'/>", "F:<path d='M20 6.5v11L12.5 12z'/>"],
    "forward": ["F:<path d='M12.5 6.5v11L20 12z'/>", "F:<path d='M4 6.5v11L11.5 12z'/>"],
    "volume": ["<path d='M4.5 9.5h3l4-3.5v12l-4-3.5h-3z' stroke-linejoin='round'/>",
               "<path d='M15 9.2a4 4 0 0 1 0 5.6'/>", "<path d='M17.6 6.6a7.6 7.6 0 0 1 0 10.8'/>"],
    "mute": ["<path d='M4.5 9.5h3l4-3.5v12l-4-3.5h-3z' stroke-linejoin='round'/>",
             "<path d='M15.5 9.5l5 5M20.5 9.5l-5 5'/>"],
    "fullscreen": ["<path d='M4.5 9V4.5H9M15 4.5h4.5V9M19.5 15v4.5H15M9 19.5H4.5V15'/>"],
    "normalscreen": ["<path d='M9 4.5V9H4.5M15 4.5V9h4.5M19.5 15H15v4.5M4.5 15H9v4.5'/>"],
    "playlist": ["<path d='M4.5 6.5h15M4.5 12h9M4.5 17.5h9'/>",
                 "F:<path d='M16.5 13.5v7l5-3.5z' stroke-linejoin='round'/>"],
    "playlist_hide": ["<path d='M4.5 6.5h15M4.5 12h9M4.5 17.5h9'/>", "<path d='M17 13.5l3.5 3.5-3.5 3.5'/>"],
    "folder": ["<path d='M3.5 7.5a2 2 0 0 1 2-2h3.8l2 2h7.2a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2z' stroke-linejoin='round'/>"],
    "refresh": ["<path d='M19 12a7 7 0 1 1-2.05-4.95'/>", "<path d='M19.2 4.5v4h-4' stroke-linejoin='round'/>"],
    "back": ["<path d='M14.5 6l-6 6 6 6'/>"],
    "go": ["<path d='M9.5 6l6 6-6 6'/>"],
    "min": ["<path d='M6.5 12h11'/>"],
    "max": ["<rect x='6.5' y='6.5' width='11' height='11' rx='1.5'/>"],
    "restore": ["<rect x='5.5' y='8.5' width='10' height='10' rx='1.5'/>", "<path d='M8.5 5.5h8.5a1.5 1.5 0 0 1 1.5 1.5v8.5'/>"],
    "close": ["<path d='M6.5 6.5l11 11M17.5 6.5l-11 11'/>"],
    "menu": ["<path d='M5 7h14M5 12h14M5 17h14'/>"],
    "search": ["<circle cx='10.5' cy='10.5' r='6'/>", "<path d='M15 15l4.5 4.5'/>"],
    "trash": ["<path d='M5 7h14M10 7V5h4v2M7 7l1 12h8l1-12M10.5 10.5v5.5M13.5 10.5v5.5' stroke-linejoin='round'/>"],
    "clear": ["<path d='M4.5 7h11M4.5 12h8M4.5 17h6M15 14l5 5M20 14l-5 5'/>"],
    "plus": ["<path d='M12 5.5v13M5.5 12h13'/>"],
    "minus": ["<path d='M5.5 12h13'/>"],
    "chevron": ["<path d='M7 10l5 5 5-5'/>"],
    "user": ["<circle cx='12' cy='8.5' r='3.5'/>", "<path d='M5 19.5a7 7 0 0 1 14 0'/>"],
    "dice": ["<rect x='4.5' y='4.5' width='15' height='15' rx='3'/>",
             "F:<circle cx='9' cy='9' r='1.4'/>", "F:<circle cx='15' cy='15' r='1.4'/>", "F:<circle cx='12' cy='12' r='1.4'/>"],
    "star": ["<path d='M12 4.5l2.3 4.7 5.2.8-3.8 3.6.9 5.2L12 16.4l-4.6 2.4.9-5.2-3.8-3.6 5.2-.8z' stroke-linejoin='round'/>"],
    "link": ["<path d='M10 14l4-4'/>", "<path d='M8.5 11.5l-2 2a3 3 0 0 0 4.2 4.2l2-2'/>", "<path d='M15.5 12.5l2-2a3 3 0 0 0-4.2-4.2l-2 2'/>"],
}

STATES = {
    "": (TEXT, None),
    "_hot": (BRIGHT, HOVER),
    "_down": (ACCENT, PRESSED),
    "_dis": (DISABLED, None),
}


def drawing(parts, colour):
    out = []
    for p in parts:
        if p.startswith("F:"):
            el = p[2:]
            out.append(el.replace("<", f"<", 1).replace("/>", f" fill='{colour}' stroke='{colour}' stroke-width='1'/>", 1))
        else:
            out.append(p.replace("/>", f" fill='none' stroke='{colour}' stroke-width='1.8' stroke-linecap='round'/>", 1))
    return "".join(out)


def svg(body, view="-6 -6 36 36"):
    return (f"<svg xmlns='http://www.w3.org/2000/svg' viewBox='{view}' width='36' height='36'>"
            f"{body}</svg>\n")


def key(colour, shape="rect"):
    if colour is None:
        return ""
    if shape == "circle":
        return f"<circle cx='12' cy='12' r='18' fill='{colour}'/>"
    return f"<rect x='-6' y='-6' width='36' height='36' rx='8' fill='{colour}'/>"


def write(name, text):
    with open(os.path.join(OUT, name), "w", encoding="utf-8") as f:
        f.write(text)


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, parts in ICONS.items():
        for suffix, (colour, bg) in STATES.items():
            write(f"{name}{suffix}.svg", svg(key(bg) + drawing(parts, colour)))
    # The caption's close key turns red under the pointer.
    write("close_hot.svg", svg(key(DANGER) + drawing(ICONS["close"], BRIGHT)))
    write("close_down.svg", svg(key("#C13A3F") + drawing(ICONS["close"], BRIGHT)))
    # A white chevron for keys that sit on the accent colour.
    write("chevron_white.svg", svg(drawing(ICONS["chevron"], BRIGHT)))
    # The main play / pause key: a round accent key with a white glyph.
    for name in ("play", "pause"):
        for suffix, bg in (("", ACCENT), ("_hot", ACCENT_HOT), ("_down", ACCENT_DOWN), ("_dis", DISABLED)):
            write(f"{name}_main{suffix}.svg", svg(key(bg, "circle") + drawing(ICONS[name], BRIGHT)))
    # Program mark: an accent tile with a play glyph, used in the caption,
    # the window and the tray.
    write("logo.svg",
          "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 64 64' width='64' height='64'>"
          "<defs><linearGradient id='g' x1='0' y1='0' x2='1' y2='1'>"
          "<stop offset='0' stop-color='#5BC0FF'/><stop offset='1' stop-color='#2A7FD8'/></linearGradient></defs>"
          "<rect x='2' y='2' width='60' height='60' rx='16' fill='url(#g)'/>"
          "<path d='M25 19.5v25l20-12.5z' fill='#FFFFFF' stroke='#FFFFFF' stroke-width='3' stroke-linejoin='round'/>"
          "</svg>\n")
    # The start panel's picture: a film frame with a play mark.
    write("start_art.svg",
          "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 120 96' width='120' height='96'>"
          "<rect x='6' y='10' width='108' height='76' rx='12' fill='#23252B' stroke='#30333A' stroke-width='2'/>"
          "<path d='M6 26h108M6 70h108' stroke='#30333A' stroke-width='2'/>"
          + "".join(f"<rect x='{x}' y='15' width='8' height='6' rx='1.5' fill='#30333A'/>"
                    f"<rect x='{x}' y='75' width='8' height='6' rx='1.5' fill='#30333A'/>" for x in range(14, 110, 16))
          + "<circle cx='60' cy='48' r='15' fill='#3BA7F5'/>"
          "<path d='M55 40.5v15l12.5-7.5z' fill='#FFFFFF' stroke='#FFFFFF' stroke-width='2' stroke-linejoin='round'/>"
          "</svg>\n")
    # Slider knob and the tab underline.
    write("thumb.svg",
          "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 14 14' width='14' height='14'>"
          "<circle cx='7' cy='7' r='6' fill='#FFFFFF' stroke='#3BA7F5' stroke-width='2'/></svg>\n")
    write("thumb_hot.svg",
          "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 14 14' width='14' height='14'>"
          "<circle cx='7' cy='7' r='6.5' fill='#3BA7F5' stroke='#FFFFFF' stroke-width='1.5'/></svg>\n")
    write("tab_selected.svg",
          "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 80 40' width='80' height='40' preserveAspectRatio='none'>"
          "<rect x='22' y='36' width='36' height='3' rx='1.5' fill='#3BA7F5'/></svg>\n")


if __name__ == "__main__":
    main()
