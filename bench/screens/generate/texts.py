"""Source texts of the screen corpus: what the crops show, written for it."""

PROSE = [
    [
        "The backup finished at 02:14 and copied 1,284 files (3.6 GB) to the",
        "external drive. Two files were skipped because they were open in",
        "another program; they will be copied on the next run tonight.",
    ],
    [
        "Our support team answers every request within one working day. If",
        "your question is about an invoice, please include the invoice number",
        "and the date of purchase so that we can find your order quickly.",
    ],
    [
        "Before you install the update, save your work and close all open",
        "documents. The installer restarts the computer twice; this may take",
        "up to 20 minutes on older machines. Do not switch it off meanwhile.",
    ],
    [
        "The library opens at 9:00 on weekdays and at 10:30 on Saturdays.",
        "Books borrowed before 1 March must be returned by the end of the",
        "month. Late returns cost 50 cents a day for each item.",
    ],
    [
        "Rainfall in the northern valleys reached 84 mm last week, almost",
        "twice the average for October. Farmers expect the harvest to be",
        "delayed by about ten days, but the quality of the grapes is good.",
    ],
    [
        "To reset your password, open Settings, choose Account and press",
        "Change password. You will receive a code by e-mail; it is valid for",
        "15 minutes. Contact the help desk if the code does not arrive.",
    ],
]

LISTS = [
    ("Before the trip", [
        "Check the passport expiry date",
        "Book the airport shuttle for 6:45",
        "Pack chargers, adapters and headphones",
        "Download offline maps of the city",
        "Ask a neighbour to water the plants",
    ]),
    ("Known issues in version 4.2", [
        "Export to PDF ignores custom margins",
        "Dark mode resets after a restart",
        "Search misses words with hyphens",
        "The sidebar flickers when resized",
    ]),
    ("Meeting agenda", [
        "Review of last month's sales figures",
        "Hiring plan for the second quarter",
        "Office move: dates and responsibilities",
        "Any other business",
    ]),
]

TABLES = [
    (["Product", "Price", "Stock", "Updated"], [
        ["Desk lamp", "24.90", "118", "2024-03-02"],
        ["Office chair", "189.00", "12", "2024-02-27"],
        ["Monitor arm", "59.50", "40", "2024-03-05"],
        ["USB-C hub", "34.99", "206", "2024-03-01"],
        ["Keyboard", "79.00", "0", "2024-02-19"],
    ]),
    (["Name", "Team", "Role", "Location"], [
        ["Alice Moreau", "Design", "Lead", "Lyon"],
        ["Bruno Keller", "Backend", "Engineer", "Zurich"],
        ["Chen Wei", "Data", "Analyst", "Singapore"],
        ["Dana Novak", "Support", "Manager", "Prague"],
    ]),
    (["Month", "Visitors", "Signups", "Rate"], [
        ["January", "48,210", "1,032", "2.1%"],
        ["February", "51,877", "1,198", "2.3%"],
        ["March", "60,405", "1,544", "2.6%"],
        ["April", "57,930", "1,301", "2.2%"],
        ["May", "63,118", "1,702", "2.7%"],
    ]),
    (["Server", "Status", "CPU", "Memory", "Uptime"], [
        ["web-01", "running", "23%", "1.2 GB", "14 days"],
        ["web-02", "running", "31%", "1.4 GB", "14 days"],
        ["db-01", "degraded", "88%", "7.9 GB", "3 days"],
        ["cache-01", "stopped", "0%", "0 MB", "0 days"],
    ]),
]

HEADINGS = [
    ("Release notes", "Version 3.1 brings faster search and a new export dialog."),
    ("Account settings", "Change your name, e-mail address and password here."),
    ("Shipping information", "Orders placed before 2 pm are shipped the same day."),
    ("Frequently asked questions", "Find answers about payments, returns and delivery."),
]

BREADCRUMBS = [
    ["Home", "Products", "Laptops", "Business"],
    ["Dashboard", "Projects", "Website redesign", "Tasks"],
    ["Documentation", "Getting started", "Installation"],
    ["Shop", "Garden", "Tools", "Hedge trimmers"],
]

# Short texts for coloured and low-contrast elements.
SHORT = [
    "Your changes have been saved.",
    "3 new messages in your inbox",
    "Payment failed: the card was declined.",
    "Last synchronised 5 minutes ago",
    "Free shipping on orders over 50 euros",
    "Session expires in 10 minutes",
    "Disk usage: 81% of 512 GB",
    "Draft saved at 14:32",
]

GERMAN = [
    "Die Lieferung verzögert sich um zwei Tage, weil die Straße gesperrt ist.",
    "Bitte prüfen Sie Ihre Angaben und bestätigen Sie die Bestellung bis Freitag.",
    "Für Rückfragen erreichen Sie uns montags bis donnerstags von 8 bis 17 Uhr.",
    "Die Größe der Datei überschreitet das erlaubte Maß von 25 Megabyte.",
]

FRENCH = [
    "La réunion de lundi est reportée à mercredi à 14 h dans la salle B.",
    "Votre commande a été expédiée et arrivera d'ici trois jours ouvrés.",
    "Merci de vérifier l'adresse de livraison avant de valider le paiement.",
    "Les élèves présenteront leurs projets à la fête de fin d'année.",
]

SPANISH = [
    "El tren con destino a Sevilla saldrá con un retraso de veinte minutos.",
    "Por favor, revise su correo electrónico y confirme la dirección.",
    "La biblioteca permanecerá cerrada durante las vacaciones de invierno.",
    "Mañana habrá lluvias débiles en el norte y sol en el resto del país.",
]

CPP_CODE = """\
#include <string>
#include <vector>

// Returns the names of all files larger than the limit.
std::vector<std::string> largeFiles(const std::vector<File>& files, long limit)
{
    std::vector<std::string> names;
    for (const File& file : files) {
        if (file.size > limit)
            names.push_back(file.name);
    }
    return names;
}
"""

PY_CODE = """\
import json
from pathlib import Path

# Read the settings file and fall back to defaults.
def load_settings(path: Path) -> dict:
    defaults = {"theme": "dark", "font_size": 13}
    if not path.exists():
        return defaults
    with path.open() as handle:
        data = json.load(handle)
    return {**defaults, **data}
"""

JS_CODE = """\
// Debounce a function: call it once the calls stop.
export function debounce(fn, wait = 250) {
  let timer = null;
  return (...args) => {
    clearTimeout(timer);
    timer = setTimeout(() => fn(...args), wait);
  };
}

const onResize = debounce(() => layout(window.innerWidth));
window.addEventListener("resize", onResize);
"""

# Text with links and underlines, as web pages and mails show it: (before,
# link, after) pieces of one paragraph.
LINKED = [
    [("Read the ", None), ("release notes", "link"), (" before you upgrade, and check the ", None),
     ("list of known issues", "link"), (" for your version. Questions go to the ", None),
     ("community forum", "visited"), (".", None)],
    [("Your order ", None), ("#58213", "link"), (" was shipped on 4 June with ", None), ("DHL Express", "underline"),
     (". Track it ", None), ("here", "link"), (" or change the ", None), ("delivery address", "link"),
     (" until Friday noon.", None)],
    [("The meeting moved to ", None), ("room 4.12", "underline"), (". Please ", None), ("confirm", "link"),
     (" by Tuesday and add the agenda to the ", None), ("shared folder", "visited"), (". Minutes from last time are ", None),
     ("attached", "wavy"), (".", None)],
]

NAV_LINKS = [
    "Home", "Products", "Pricing", "Documentation", "Blog", "Support", "Sign in",
]

FOOTER_LINKS = [
    ["About us", "Careers", "Press"],
    ["Privacy policy", "Terms of use", "Cookie settings"],
    ["Contact", "Status page", "Report a bug"],
]

# Terminal sessions with a coloured prompt: (command, output) pairs; the
# prompt is drawn in colours by the generator.
SESSIONS = [
    [("git status --short", " M src/parser.c\n M README.md\n?? notes/todo-2024.txt"),
     ("make -j8 2>&1 | tail -2", "cc -O2 -Wall -c src/parser.c -o build/parser.o\n[100%] Built target parser"),
     ("echo $?", "0")],
    [("cd ~/photos/2024-06 && ls | wc -l", "312"),
     ("du -sh .", "2.7G\t."),
     ("ping -c 1 backup.local | head -2",
      "PING backup.local (192.168.1.20) 56(84) bytes of data.\n"
      "64 bytes from 192.168.1.20: icmp_seq=1 ttl=64 time=0.412 ms")],
]

GREP_FILES = {
    "server.conf": "listen 8080\ntimeout 30\nworkers 4\nlog_level info\nread_timeout 12\n",
    "client.conf": "endpoint https://api.example.net/v2\ntimeout 15\nretries 3\n",
    "README": "Set a timeout in seconds; 0 means no timeout at all.\nRestart after each change.\n",
}

DIFF_OLD = """\
# Mail settings
server: mail.example.org
port: 587
use_tls: false
sender: noreply@example.org
retries: 3
timeout: 20
"""

DIFF_NEW = """\
# Mail settings
server: smtp.example.org
port: 465
use_tls: true
sender: noreply@example.org
retries: 5
timeout: 20
reply_to: support@example.org
"""
