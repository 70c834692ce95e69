#!/usr/bin/python3
"""Builds the screen corpus of the text recognition accuracy benchmark: real
screens (command output in xterm, HTML pages rendered by headless Chromium,
source code in editor themes, coloured and low-contrast text, German, French
and Spanish text) cropped to what they show, each with the text it shows,
taken from the source text and never from a recogniser. A part of it
("desktop") shows text as desktops commonly render it besides the plain
grey antialiasing of the rest: subpixel (RGB) rendering with its colour
fringes, full, slight and no hinting, no antialiasing, and a scale factor of
2; in other common interface fonts; coloured prompts, `git diff` and `grep`
colours; links and underlines; and text selected in a terminal and in an
editor.

Run by hand, inside a test session (xterm needs a display):

    scripts/test-session.sh /usr/bin/python3 bench/screens/generate/make_corpus.py

It needs xterm, chromium, imagemagick and the fonts it names (fonts-dejavu,
fonts-liberation, fonts-hack, fonts-noto-mono, fonts-inconsolata,
fonts-jetbrains-mono, fonts-lato, fonts-noto-core, fonts-cantarell). The Qt windows of the corpus come from
`build/bin/screen_corpus_widgets`, which this script runs when it is built.
The manifest (bench/screens/manifest.tsv) is written anew: kind, file, and
the text with line breaks written as \\n.
"""
import html
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import texts  # noqa: E402

HERE = Path(__file__).resolve().parent
CORPUS = HERE.parent
ROOT = CORPUS.parent.parent
WORK = Path(tempfile.mkdtemp(prefix="screen-corpus-"))
rng = random.Random(20240314)

entries = []  # (kind, file, truth)


def escape_truth(text):
    return text.replace("\\", "\\\\").replace("\t", " ").replace("\n", "\\n")


def unescape_truth(text):
    """The text of a line written as escape_truth writes it."""
    return re.sub(r"\\(.)", lambda m: "\n" if m.group(1) == "n" else m.group(1), text)


def clean_lines(text):
    lines = [line.rstrip() for line in text.expandtabs(8).split("\n")]
    while lines and not lines[-1]:
        lines.pop()
    while lines and not lines[0]:
        lines.pop(0)
    return "\n".join(lines)


def trim(source, target, background, border=8):
    """Crops `source` to what differs from its corner colour, leaving a
    border of `background` around it."""
    subprocess.run(["convert", str(source), "-fuzz", "2%", "-trim", "+repage", "-bordercolor", background,
                    "-border", str(border), "-strip", "-define", "png:exclude-chunks=date,time", str(target)],
                   check=True)


def add(kind, name, truth, folder=None):
    folder = folder or ("web" if kind.startswith("web") else kind)
    entries.append((kind, f"{folder}/{name}.png", clean_lines(truth)))


# --- Terminal: real command output in xterm ---------------------------------

TERMINAL_FONTS = ["DejaVu Sans Mono", "Liberation Mono", "Hack", "Noto Mono", "Inconsolata", "JetBrains Mono"]
TERMINAL_SCHEMES = {
    "light": ("#ffffff", "#000000"),
    "dark": ("#1e1e1e", "#cccccc"),
    "solarized": ("#002b36", "#93a1a1"),
    "tango": ("#2e3436", "#d3d7cf"),
}
ANSI = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")


def shell(command):
    environment = dict(os.environ, COLUMNS="100", LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="xterm")
    return subprocess.run(["bash", "-c", command], capture_output=True, text=True, env=environment,
                          cwd=ROOT).stdout


def terminal_outputs():
    gpl = Path("/usr/share/common-licenses/GPL-3").read_text().split("\n")[8:40]
    prose = subprocess.run(["fold", "-s", "-w", "76"], input=" ".join(l.strip() for l in gpl if l.strip())[:700],
                           capture_output=True, text=True).stdout
    source = (ROOT / "orvantix/core/Error.h").read_text() if (ROOT / "orvantix/core/Error.h").exists() else texts.CPP_CODE
    return {
        "df": shell("df -h -x overlay 2>/dev/null | grep -v -e sandbox -e model_ | head -10"),
        "ls-l": shell("ls -l /etc | head -12"),
        "lscpu": shell("lscpu | head -14 | cut -c1-90"),
        "git-log": shell("git log --format='%h %<(14,trunc)%an %ad %s' --date=short -n 10 | cut -c1-98"),
        "dpkg": shell("COLUMNS=100 dpkg -l | sed -n '6,16p' | cut -c1-98"),
        "ls-C": shell("ls -C /usr/bin | head -10"),
        "ls-color": shell("ls -C --color=always /usr/share | head -8"),
        "free": shell("free -h"),
        "os-release": shell("head -9 /etc/os-release"),
        "ps": shell("ps -o pid,ppid,stat,comm -e | head -10"),
        "prose": prose,
        "code": "\n".join(source.split("\n")[:14]),
    }


def run_xterm(text, font, pixels, scheme, name, folder="terminal", environment=None, select=None):
    """Shows `text` in xterm and crops it into `folder`; with `select` (first
    and last line), drags the mouse over those lines as a user selecting
    them does, which xterm shows inverted."""
    background, foreground = TERMINAL_SCHEMES[scheme]
    lines = text.rstrip("\n").split("\n")
    columns = max(60, max(len(ANSI.sub("", l)) for l in lines) + 2)
    data = WORK / f"{name}.txt"
    data.write_text(text)
    title = f"corpus-{name}-{os.getpid()}"
    process = subprocess.Popen([
        "xterm", "-T", title, "-fa", f"{font}:pixelsize={pixels}", "-bg", background, "-fg", foreground,
        "-geometry", f"{columns}x{len(lines) + 2}+0+0", "-b", "6", "+sb",
        "-u8", "-e", "bash", "-c", f"printf '\\033[?25l'; cat '{data}'; sleep 60"],
        env=dict(environment or os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8"))
    try:
        window = None
        deadline = time.time() + 20
        while time.time() < deadline and not window:
            found = subprocess.run(["xdotool", "search", "--name", title], capture_output=True, text=True).stdout.split()
            window = found[0] if found else None
            time.sleep(0.2)
        if not window:
            raise RuntimeError("xterm did not show")
        time.sleep(1.0)
        if select:
            geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True,
                                      text=True, check=True).stdout
            size = dict(line.split("=") for line in geometry.split())
            cell_width = (int(size["WIDTH"]) - 12) / columns
            cell_height = (int(size["HEIGHT"]) - 12) / (len(lines) + 2)
            first, last = select
            points = [(6 + cell_width * 2.5, 6 + cell_height * (first + 0.5)),
                      (6 + cell_width * 24.5, 6 + cell_height * (last + 0.5))]
            subprocess.run(["xdotool", "mousemove", "--window", window, str(int(points[0][0])), str(int(points[0][1])),
                            "mousedown", "1", "mousemove", "--window", window, str(int(points[1][0])),
                            str(int(points[1][1])), "mouseup", "1", "mousemove", "0", "2000"], check=True)
            time.sleep(0.5)
        shot = WORK / f"{name}-shot.png"
        subprocess.run(["import", "-window", window, str(shot)], check=True)
        target = CORPUS / folder / f"{name}.png"
        target.parent.mkdir(exist_ok=True)
        trim(shot, target, background)
    finally:
        process.kill()
        process.wait()


def make_terminal():
    outputs = terminal_outputs()
    combos = [(f, p, s) for f in TERMINAL_FONTS for p in range(11, 17) for s in TERMINAL_SCHEMES]
    rng.shuffle(combos)
    index = 0
    for command, text in outputs.items():
        for _ in range(3):
            font, pixels, scheme = combos[index]
            index += 1
            name = f"{command}-{font.split()[0].lower()}-{pixels}-{scheme}"
            run_xterm(text, font, pixels, scheme, name)
            add("terminal", name, ANSI.sub("", text))
            print("terminal", name, flush=True)
    for language, sentences in (("de", texts.GERMAN), ("fr", texts.FRENCH), ("es", texts.SPANISH)):
        font, pixels, scheme = combos[index]
        index += 1
        name = f"{language}-{font.split()[0].lower()}-{pixels}-{scheme}"
        text = "\n".join(sentences)
        run_xterm(text, font, pixels, scheme, name)
        entries.append((f"language-{language}", f"terminal/{name}.png", clean_lines(text)))


# --- Web pages: headless Chromium -------------------------------------------

WEB_FONTS = ["DejaVu Sans", "Liberation Sans", "Liberation Serif", "Lato", "DejaVu Serif"]


def render_html(body, name, folder, width=900, height=700, background="#ffffff", font="DejaVu Sans", size=16,
                scale=1, environment=None):
    page = WORK / f"{name}.html"
    page.write_text(f"""<!doctype html><html><head><meta charset="utf-8"><style>
body {{ margin: 0; padding: 14px; background: {background}; font-family: '{font}'; font-size: {size}px; }}
table {{ border-collapse: collapse; }}
</style></head><body>{body}</body></html>""")
    shot = WORK / f"{name}-shot.png"
    subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                    f"--force-device-scale-factor={scale}", f"--window-size={width},{height}", f"--screenshot={shot}",
                    page.as_uri()], check=True, capture_output=True, env=environment)
    target = CORPUS / folder / f"{name}.png"
    target.parent.mkdir(exist_ok=True)
    trim(shot, target, background, border=8 * scale)


def e(text):
    return html.escape(text)


def make_web():
    for i, paragraph in enumerate(texts.PROSE):
        for size in (16, 13):
            font = WEB_FONTS[(i + size) % len(WEB_FONTS)]
            name = f"paragraph-{i}-{size}"
            body = f"<p style='max-width:{size * 38}px;margin:0'>{e(' '.join(paragraph))}</p>"
            # The text wraps where the browser wraps it; the truth is the
            # text itself, and whitespace runs count as one blank.
            render_html(body, name, "web", font=font, size=size)
            add("web-text", name, " ".join(paragraph))
    for i, (title, items) in enumerate(texts.LISTS):
        for size in (16, 12):
            name = f"list-{i}-{size}"
            body = f"<h3 style='margin:0 0 6px'>{e(title)}</h3><ul style='margin:0'>" + "".join(
                f"<li>{e(item)}</li>" for item in items) + "</ul>"
            render_html(body, name, "web", font=WEB_FONTS[i], size=size)
            add("web-text", name, "\n".join([title] + [f"• {item}" for item in items]))
    band_colours = [("#cfe2ff", "#084298"), ("#d1e7dd", "#0f5132"), ("#fff3cd", "#664d03"), ("#e2d9f3", "#3d2a6b")]
    for i, (heading, text) in enumerate(texts.HEADINGS):
        band, ink = band_colours[i]
        for size in (24, 18):
            name = f"band-{i}-{size}"
            body = (f"<div style='background:{band};color:{ink};font-size:{size}px;padding:8px 12px'>{e(heading)}</div>"
                    f"<p style='margin:10px 12px'>{e(text)}</p>")
            render_html(body, name, "web", font=WEB_FONTS[i], size=14)
            add("web-text", name, f"{heading}\n{text}")
    bar_colours = [("#198754", "#ffffff"), ("#e9ecef", "#0d6efd"), ("#6f42c1", "#f8f9fa"), ("#a3cfbb", "#14462e")]
    for i, crumbs in enumerate(texts.BREADCRUMBS):
        bar, ink = bar_colours[i]
        for size in (14, 12):
            name = f"breadcrumb-{i}-{size}"
            body = (f"<div style='background:{bar};color:{ink};padding:6px 12px'>"
                    + " <span style='opacity:.7'>/</span> ".join(e(c) for c in crumbs) + "</div>")
            render_html(body, name, "web", font=WEB_FONTS[(i + 1) % 5], size=size, background=bar)
            add("web-text", name, " / ".join(crumbs))
    styles = [
        "td,th{border:1px solid #dee2e6;padding:6px 12px;text-align:left}th{background:#f8f9fa}",
        "td,th{padding:4px 18px;text-align:left}tr:nth-child(even){background:#f2f2f2}th{border-bottom:2px solid #333}",
        "td,th{padding:5px 14px;text-align:left;border-bottom:1px solid #ccc}th{background:#343a40;color:#fff}",
        "td,th{padding:3px 10px;text-align:right}td:first-child,th:first-child{text-align:left}th{color:#555}",
    ]
    for i, (header, rows) in enumerate(texts.TABLES):
        for size in (15, 12):
            name = f"table-{i}-{size}"
            body = (f"<style>{styles[(i + size) % 4]}</style><table><tr>" + "".join(f"<th>{e(h)}</th>" for h in header)
                    + "</tr>" + "".join("<tr>" + "".join(f"<td>{e(c)}</td>" for c in row) + "</tr>" for row in rows)
                    + "</table>")
            render_html(body, name, "web", font=WEB_FONTS[(i + 2) % 5], size=size)
            add("web-table", name, "\n".join(" ".join(r) for r in [header] + rows))


# --- Source code in editor themes -------------------------------------------

THEMES = {
    "light": dict(bg="#ffffff", fg="#24292e", kw="#d73a49", str="#032f62", com="#6a737d", num="#005cc5", gut="#959da5"),
    "vsdark": dict(bg="#1e1e1e", fg="#d4d4d4", kw="#569cd6", str="#ce9178", com="#6a9955", num="#b5cea8", gut="#858585"),
    "onedark": dict(bg="#282c34", fg="#abb2bf", kw="#c678dd", str="#98c379", com="#5c6370", num="#d19a66", gut="#4b5263"),
    "solarized": dict(bg="#002b36", fg="#839496", kw="#859900", str="#2aa198", com="#586e75", num="#d33682", gut="#586e75"),
    "solarlight": dict(bg="#fdf6e3", fg="#657b83", kw="#859900", str="#2aa198", com="#93a1a1", num="#d33682", gut="#93a1a1"),
}
KEYWORDS = set("""include return for if const def import from with as not long while let export function
class struct void int auto true false null None new delete""".split())
TOKENS = re.compile(r"(//.*|#(?!include).*|\"[^\"]*\"|'[^']*'|\b\d+\b|#include|\b\w+\b|.)")


def highlight(line, theme):
    out = []
    for token in TOKENS.findall(line):
        colour = None
        if token.startswith("//") or (token.startswith("#") and token != "#include"):
            colour = theme["com"]
        elif token.startswith(("\"", "'")):
            colour = theme["str"]
        elif token.isdigit():
            colour = theme["num"]
        elif token in KEYWORDS or token == "#include":
            colour = theme["kw"]
        out.append(f"<span style='color:{colour}'>{e(token)}</span>" if colour else e(token))
    return "".join(out)


def make_code():
    sources = [("cpp", texts.CPP_CODE), ("py", texts.PY_CODE), ("js", texts.JS_CODE)]
    fonts = ["DejaVu Sans Mono", "Liberation Mono", "Hack", "JetBrains Mono", "Noto Mono"]
    index = 0
    for language, code in sources:
        for theme_name, theme in THEMES.items():
            numbered = (index % 2) == 0
            size = 12 + index % 4
            font = fonts[index % len(fonts)]
            index += 1
            lines = code.rstrip("\n").split("\n")
            rows = []
            truth = []
            for n, line in enumerate(lines, 1):
                gutter = (f"<span style='color:{theme['gut']};display:inline-block;width:3ch;text-align:right;"
                          f"margin-right:2ch'>{n}</span>" if numbered else "")
                rows.append(gutter + highlight(line, theme))
                truth.append(f"{n} {line}" if numbered else line)
            body = (f"<pre style='margin:0;color:{theme['fg']};font-family:\"{font}\";font-size:{size}px;"
                    f"line-height:1.45'>" + "\n".join(rows) + "</pre>")
            name = f"{language}-{theme_name}-{size}{'-numbered' if numbered else ''}"
            render_html(body, name, "code", background=theme["bg"], font=font, size=size)
            add("code", name, "\n".join(truth))
            print("code", name, flush=True)


# --- Coloured and low-contrast text, gradients ------------------------------

def make_contrast():
    pairs = [
        ("#888888", "#222222"), ("#777777", "#ffffff"), ("#999999", "#f5f5f5"), ("#6c757d", "#f8f9fa"),
        ("#ffffff", "#0d6efd"), ("#842029", "#f8d7da"), ("#ffc107", "#212529"), ("#5a5a5a", "#3a3a3a"),
        ("#20c997", "#1b1b1b"), ("#a0a0a0", "#d8d8d8"),
    ]
    for i, (ink, ground) in enumerate(pairs):
        size = (13, 15, 18, 12, 14)[i % 5]
        lines = [texts.SHORT[i % len(texts.SHORT)], texts.SHORT[(i + 3) % len(texts.SHORT)]]
        name = f"pair-{i}-{size}"
        body = f"<div style='color:{ink}'>" + "<br>".join(e(l) for l in lines) + "</div>"
        render_html(body, name, "contrast", background=ground, font=WEB_FONTS[i % 5], size=size)
        add("contrast", name, "\n".join(lines))
    gradients = [
        ("linear-gradient(90deg,#4facfe,#00f2fe)", "#ffffff"),
        ("linear-gradient(90deg,#f6d365,#fda085)", "#3b2a1a"),
        ("linear-gradient(180deg,#232526,#414345)", "#e0e0e0"),
        ("linear-gradient(90deg,#e0eafc,#cfdef3)", "#1b3a5c"),
        ("linear-gradient(135deg,#667eea,#764ba2)", "#ffffff"),
        ("linear-gradient(90deg,#fafafa,#9e9e9e)", "#202020"),
    ]
    for i, (gradient, ink) in enumerate(gradients):
        size = (16, 14, 20, 13, 24, 16)[i]
        lines = [texts.HEADINGS[i % 4][0], texts.SHORT[(i + 5) % len(texts.SHORT)]]
        name = f"gradient-{i}-{size}"
        body = (f"<div style='background:{gradient};color:{ink};padding:12px 16px;width:{size * 26}px'>"
                + "<br>".join(e(l) for l in lines) + "</div>")
        render_html(body, name, "contrast", font=WEB_FONTS[(i + 2) % 5], size=size)
        add("contrast", name, "\n".join(lines))


def make_languages():
    for language, sentences in (("de", texts.GERMAN), ("fr", texts.FRENCH), ("es", texts.SPANISH)):
        for size in (15, 13):
            name = f"{language}-{size}"
            body = "".join(f"<p style='margin:0 0 6px'>{e(s)}</p>" for s in sentences)
            render_html(body, name, "language", font=WEB_FONTS[size % 5], size=size)
            entries.append((f"language-{language}", f"language/{name}.png", clean_lines("\n".join(sentences))))


def make_widgets():
    tool = ROOT / "build/bin/screen_corpus_widgets"
    if not tool.exists():
        print("build/bin/screen_corpus_widgets is not built: no application windows", file=sys.stderr)
        return
    folder = CORPUS / "app"
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir()
    listing = subprocess.run([str(tool), str(WORK / "app")], capture_output=True, text=True, check=True).stdout
    for line in listing.strip().split("\n"):
        name, _, truth = line.partition("\t")
        shot = WORK / "app" / f"{name}.png"
        subprocess.run(["convert", str(shot), "-strip", "-define", "png:exclude-chunks=date,time",
                        str(folder / f"{name}.png")], check=True)
        add("app", name, unescape_truth(truth))


# --- Text as desktops render it ---------------------------------------------

# Font rendering set up as desktops do: fontconfig for Chromium, the Xft
# resources for xterm and Qt (which read both).
RENDERINGS = {
    "grey": dict(antialias=True, rgba="none", hinting=True, hintstyle="hintslight"),
    "rgb": dict(antialias=True, rgba="rgb", hinting=True, hintstyle="hintslight"),
    "rgbfull": dict(antialias=True, rgba="rgb", hinting=True, hintstyle="hintfull"),
    "unhinted": dict(antialias=True, rgba="none", hinting=False, hintstyle="hintnone"),
    "fullhint": dict(antialias=True, rgba="none", hinting=True, hintstyle="hintfull"),
    "aliased": dict(antialias=False, rgba="none", hinting=True, hintstyle="hintfull"),
}


def rendering(mode):
    """The environment under which text renders as `mode` says (and the X
    resources set so)."""
    r = RENDERINGS[mode]
    conf = WORK / f"fonts-{mode}.conf"
    flag = lambda value: "true" if value else "false"  # noqa: E731
    conf.write_text(f"""<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <match target="font">
    <edit name="antialias" mode="assign"><bool>{flag(r['antialias'])}</bool></edit>
    <edit name="rgba" mode="assign"><const>{r['rgba']}</const></edit>
    <edit name="lcdfilter" mode="assign"><const>lcddefault</const></edit>
    <edit name="hinting" mode="assign"><bool>{flag(r['hinting'])}</bool></edit>
    <edit name="hintstyle" mode="assign"><const>{r['hintstyle']}</const></edit>
  </match>
</fontconfig>
""")
    resources = (f"Xft.antialias: {int(r['antialias'])}\nXft.rgba: {r['rgba']}\nXft.hinting: {int(r['hinting'])}\n"
                 f"Xft.hintstyle: {r['hintstyle']}\nXft.lcdfilter: lcddefault\n")
    subprocess.run(["xrdb", "-merge"], input=resources, text=True, check=True)
    return dict(os.environ, FONTCONFIG_FILE=str(conf))


def coloured_sessions():
    """Shell sessions as a terminal shows them: a coloured prompt before each
    command, then its output."""
    prompts = [
        lambda: "\x1b[01;32mmaria@workstation\x1b[00m:\x1b[01;34m~/src/parser\x1b[00m$ ",
        lambda: "\x1b[33m[09:41:07]\x1b[0m \x1b[1;35mjonas\x1b[0m in \x1b[1;36m~/photos\x1b[0m \x1b[32m(main)\x1b[0m > ",
    ]
    sessions = []
    for prompt, session in zip(prompts, texts.SESSIONS):
        lines = []
        for command, output in session:
            lines.append(prompt() + command)
            lines.extend(output.split("\n"))
        lines.append(prompt().rstrip())
        sessions.append("\n".join(lines) + "\n")
    return sessions


def coloured_outputs():
    """Real `git diff` and `grep` output in their colours, on files made here."""
    folder = WORK / "files"
    (folder / "old").mkdir(parents=True, exist_ok=True)
    (folder / "new").mkdir(exist_ok=True)
    (folder / "old" / "mail.yaml").write_text(texts.DIFF_OLD)
    (folder / "new" / "mail.yaml").write_text(texts.DIFF_NEW)
    for file, text in texts.GREP_FILES.items():
        (folder / file).write_text(text)
    environment = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", GIT_CONFIG_NOSYSTEM="1", HOME=str(WORK))
    diff = subprocess.run(["git", "diff", "--no-index", "--color=always", "old/mail.yaml", "new/mail.yaml"],
                          cwd=folder, capture_output=True, text=True, env=environment).stdout
    grep = subprocess.run(["grep", "-n", "--color=always", "timeout", "server.conf", "client.conf", "README"],
                          cwd=folder, capture_output=True, text=True, env=environment).stdout
    listing = shell("ls -l --color=always /usr/share/X11 | head -9")
    return diff, grep, listing


def make_desktop():
    folder = "desktop"
    (CORPUS / folder).mkdir(exist_ok=True)
    # Terminals: coloured output, selections, and each kind of rendering.
    sessions = coloured_sessions()
    diff, grep, listing = coloured_outputs()
    outputs = terminal_outputs()
    shots = [
        ("prompt-0", sessions[0], "DejaVu Sans Mono", 13, "light", "rgb", None),
        ("prompt-0", sessions[0], "JetBrains Mono", 15, "dark", "unhinted", None),
        ("prompt-0", sessions[0], "Hack", 26, "tango", "hidpi", None),
        ("prompt-1", sessions[1], "Noto Mono", 14, "solarized", "rgbfull", None),
        ("prompt-1", sessions[1], "Liberation Mono", 12, "light", "aliased", None),
        ("git-diff", diff, "DejaVu Sans Mono", 13, "dark", "rgb", None),
        ("git-diff", diff, "Inconsolata", 15, "light", "fullhint", None),
        ("git-diff", diff, "JetBrains Mono", 28, "dark", "hidpi", None),
        ("grep", grep, "Hack", 14, "solarized", "rgb", None),
        ("grep", grep, "Noto Mono", 13, "light", "aliased", None),
        ("ls-l-color", listing, "Liberation Mono", 12, "dark", "rgb", None),
        ("selected-df", outputs["df"], "DejaVu Sans Mono", 13, "light", "rgb", (2, 4)),
        ("selected-prose", outputs["prose"], "Inconsolata", 15, "dark", "grey", (1, 3)),
        ("selected-ps", outputs["ps"], "Noto Mono", 24, "light", "hidpi", (3, 5)),
        ("selected-git-log", outputs["git-log"], "JetBrains Mono", 13, "tango", "unhinted", (4, 6)),
    ]
    for what, text, font, pixels, scheme, mode, select in shots:
        environment = rendering("grey" if mode == "hidpi" else mode)
        name = f"term-{what}-{font.split()[0].lower()}-{pixels}-{scheme}-{mode}"
        run_xterm(text, font, pixels, scheme, name, folder, environment, select)
        add("terminal", name, ANSI.sub("", text), folder)
        print("desktop", name, flush=True)

    # Web pages: links and underlines, other interface fonts, each rendering.
    link_styles = {
        "link": "color:#0645ad;text-decoration:underline",
        "visited": "color:#663399;text-decoration:underline",
        "underline": "text-decoration:underline",
        "wavy": "text-decoration:underline wavy #d00000",
    }
    pages = []
    for i, pieces in enumerate(texts.LINKED):
        html_text = "".join(f"<span style='{link_styles[style]}'>{e(text)}</span>" if style else e(text)
                            for text, style in pieces)
        truth = "".join(text for text, _ in pieces)
        pages.append((f"links-{i}", "web-text", f"<p style='max-width:560px;margin:0'>{html_text}</p>", truth))
    nav = ("<div style='background:#24292f;padding:10px 14px'>" + "".join(
        f"<a href='#' style='color:#f0f6fc;margin-right:22px'>{e(link)}</a>" for link in texts.NAV_LINKS) + "</div>")
    pages.append(("nav", "web-text", nav, " ".join(texts.NAV_LINKS)))
    for i in (0, 3):
        pages.append((f"paragraph-{i}", "web-text", f"<p style='max-width:560px;margin:0'>{e(' '.join(texts.PROSE[i]))}</p>",
                      " ".join(texts.PROSE[i])))
    header, rows = texts.TABLES[1]
    table = ("<style>td,th{border:1px solid #d0d7de;padding:5px 12px;text-align:left}th{background:#f6f8fa}</style>"
             "<table><tr>" + "".join(f"<th>{e(h)}</th>" for h in header) + "</tr>"
             + "".join("<tr>" + "".join(f"<td>{e(c)}</td>" for c in row) + "</tr>" for row in rows) + "</table>")
    pages.append(("table-1", "web-table", table, "\n".join(" ".join(r) for r in [header] + rows)))
    web_shots = [
        ("links-0", "Noto Sans", 15, "rgb"), ("links-0", "Cantarell", 14, "hidpi"),
        ("links-1", "Liberation Sans", 13, "rgbfull"), ("links-1", "Noto Sans", 14, "unhinted"),
        ("links-2", "Cantarell", 15, "rgb"), ("links-2", "Liberation Sans", 13, "hidpi"),
        ("nav", "Noto Sans", 14, "rgb"), ("nav", "Cantarell", 13, "hidpi"),
        ("paragraph-0", "Cantarell", 14, "rgb"), ("paragraph-0", "Noto Sans", 13, "hidpi"),
        ("paragraph-3", "Noto Sans", 12, "aliased"), ("paragraph-3", "Liberation Sans", 15, "fullhint"),
        ("table-1", "Noto Sans", 13, "rgb"), ("table-1", "Cantarell", 14, "hidpi"),
    ]
    by_name = {page[0]: page for page in pages}
    for page, font, size, mode in web_shots:
        _, kind, body, truth = by_name[page]
        scale = 2 if mode == "hidpi" else 1
        environment = rendering("grey" if mode == "hidpi" else mode)
        name = f"web-{page}-{font.split()[0].lower()}-{size}-{mode}"
        background = "#24292f" if page == "nav" else "#ffffff"
        render_html(body, name, folder, font=font, size=size, scale=scale, environment=environment,
                    background=background)
        add(kind, name, truth, folder)
        print("desktop", name, flush=True)

    # Coloured text with colour fringes.
    for i, (ink, ground, font, size) in enumerate([("#ffffff", "#0d6efd", "Noto Sans", 14),
                                                   ("#6c757d", "#f8f9fa", "Cantarell", 13)]):
        lines = [texts.SHORT[(i + 1) % len(texts.SHORT)], texts.SHORT[(i + 6) % len(texts.SHORT)]]
        name = f"contrast-{i}-{font.split()[0].lower()}-{size}-rgb"
        body = f"<div style='color:{ink}'>" + "<br>".join(e(l) for l in lines) + "</div>"
        render_html(body, name, folder, background=ground, font=font, size=size, environment=rendering("rgb"))
        add("contrast", name, "\n".join(lines), folder)

    # Source code with a selection in editor themes.
    selections = {"light": "#add6ff", "vsdark": "#264f78", "onedark": "#3e4451", "solarlight": "#eee8d5"}
    code_shots = [("py", texts.PY_CODE, "light", "DejaVu Sans Mono", 13, "rgb", (2, 5)),
                  ("js", texts.JS_CODE, "vsdark", "JetBrains Mono", 13, "hidpi", (1, 4)),
                  ("cpp", texts.CPP_CODE, "onedark", "Hack", 14, "unhinted", (3, 7)),
                  ("py", texts.PY_CODE, "solarlight", "Noto Mono", 12, "rgb", (0, 3))]
    for language, code, theme_name, font, size, mode, (first, last) in code_shots:
        theme = THEMES[theme_name]
        lines = code.rstrip("\n").split("\n")
        rows = []
        for n, line in enumerate(lines):
            if first <= n <= last and line:
                start = len(line) - len(line.lstrip()) if n == first else 0
                end = len(line) if n < last else max(start + 1, len(line) // 2)
                rows.append(highlight(line[:start], theme) + f"<span style='background:{selections[theme_name]}'>"
                            + highlight(line[start:end], theme) + "</span>" + highlight(line[end:], theme))
            else:
                rows.append(highlight(line, theme))
        body = (f"<pre style='margin:0;color:{theme['fg']};font-family:\"{font}\";font-size:{size}px;"
                f"line-height:1.45'>" + "\n".join(rows) + "</pre>")
        scale = 2 if mode == "hidpi" else 1
        name = f"code-{language}-{theme_name}-{size}-selected-{mode}"
        render_html(body, name, folder, background=theme["bg"], font=font, size=size, scale=scale,
                    environment=rendering("grey" if mode == "hidpi" else mode))
        add("code", name, "\n".join(lines), folder)
        print("desktop", name, flush=True)

    # Qt windows in other interface fonts, editors with a selection, each
    # rendering (grabbed from the screen, which shows the rendering).
    tool = ROOT / "build/bin/screen_corpus_widgets"
    if not tool.exists():
        print("build/bin/screen_corpus_widgets is not built: no application windows", file=sys.stderr)
    else:
        kept = {
            "rgb": ["shared-noto-light-13", "view-menu-cantarell-dark-14", "form-liberation-light-12",
                    "dialog-noto-light-13", "editor-light-13", "editor-dark-14"],
            "hidpi": ["shared-cantarell-dark-14", "form-noto-light-13", "view-menu-liberation-light-12",
                      "dialog-cantarell-dark-14", "editor-light-13", "editor-dark-14"],
            "unhinted": ["shared-liberation-light-12", "view-menu-noto-light-13", "form-cantarell-dark-14",
                         "dialog-liberation-light-12", "editor-dark-14"],
        }
        for mode, names in kept.items():
            environment = rendering("grey" if mode == "hidpi" else mode)
            if mode == "hidpi":
                environment["QT_SCALE_FACTOR"] = "2"
            environment["QT_QPA_PLATFORM"] = "xcb"
            listing = subprocess.run([str(tool), str(WORK / "more"), "--more", f"-{mode}"], capture_output=True,
                                     text=True, check=True, env=environment).stdout
            for line in listing.strip().split("\n"):
                name, _, truth = line.partition("\t")
                if name[: -len(mode) - 1] not in names:
                    continue
                subprocess.run(["convert", str(WORK / "more" / f"{name}.png"), "-strip", "-define",
                                "png:exclude-chunks=date,time", str(CORPUS / folder / f"app-{name}.png")], check=True)
                add("app", f"app-{name}", unescape_truth(truth), folder)
                print("desktop", name, flush=True)
    rendering("grey")


def main():
    only = set(sys.argv[1:])
    steps = {"terminal": make_terminal, "web": make_web, "code": make_code, "contrast": make_contrast,
             "language": make_languages, "app": make_widgets, "desktop": make_desktop}
    manifest = CORPUS / "manifest.tsv"
    kept = []
    if only and manifest.exists():
        # Keep the entries of the parts not made again.
        prefixes = {"terminal": "terminal/", "web": "web/", "code": "code/", "contrast": "contrast/",
                    "language": "language/", "app": "app/", "desktop": "desktop/"}
        for line in manifest.read_text().split("\n")[1:]:
            if line and not any(line.split("\t")[1].startswith(prefixes[p]) for p in only):
                kept.append(line)
    for step, make in steps.items():
        if not only or step in only:
            make()
    with manifest.open("w") as out:
        out.write("kind\tfile\ttruth\n")
        for line in kept:
            out.write(line + "\n")
        for kind, file, truth in entries:
            out.write(f"{kind}\t{file}\t{escape_truth(truth)}\n")
    shutil.rmtree(WORK, ignore_errors=True)
    print(f"{len(entries) + len(kept)} crops in {manifest}")


if __name__ == "__main__":
    main()
