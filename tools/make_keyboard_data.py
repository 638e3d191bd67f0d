#!/usr/bin/env python3
"""Writes the braille table and the key-text files into data/.

The files are code page 1250 with CR LF line ends, which is awkward to edit by
hand; edit the tables here and run `python3 tools/make_keyboard_data.py`.
"""
import pathlib
import unicodedata

DATA = pathlib.Path(__file__).resolve().parent.parent / "data"

# Czech six-dot braille.
LETTERS = {
    "a": "1", "b": "12", "c": "14", "d": "145", "e": "15", "f": "124", "g": "1245",
    "h": "125", "i": "24", "j": "245", "k": "13", "l": "123", "m": "134", "n": "1345",
    "o": "135", "p": "1234", "q": "12345", "r": "1235", "s": "234", "t": "2345",
    "u": "136", "v": "1236", "w": "12356", "x": "1346", "y": "13456", "z": "1356",
    "á": "16", "č": "146", "ď": "1456", "é": "345", "ě": "126", "í": "34", "ň": "1246",
    "ó": "246", "ř": "2456", "š": "156", "ť": "1256", "ú": "346", "ů": "23456",
    "ý": "12346", "ž": "2346", "ľ": "123456",
}
PUNCTUATION = {
    ".": "3", ",": "2", ";": "23", ":": "25", "?": "26", "!": "235", '"': "2356",
    "'": "4", "(": "236", ")": "356", "-": "36", "*": "35", "+": "256", "/": "12456",
    "|": "456",
}
DIGITS = {d: LETTERS[l] for d, l in zip("1234567890", "abcdefghij")}
NUMBER_MARKS = {",": "2", ".": "3"}


def braille_table():
    lines = ["Czech six-dot braille: prefix cells, then the cells of each prefix.",
             "[prefixes]", "capital sign", "#cap=6", "number sign", "#num=3456",
             "[characters]"]
    letter_cells = set(LETTERS.values())
    lines += [f"{ch}={dots}" for ch, dots in LETTERS.items()]
    # A sign that shares its cell with a letter would never be typed.
    lines += [f"{ch}={dots}" for ch, dots in PUNCTUATION.items() if dots not in letter_cells]
    lines.append("[#cap]")
    lines += [f"{ch.upper()}={dots}" for ch, dots in LETTERS.items()]
    lines.append("[#num]")
    lines += [f"{ch}={dots}" for ch, dots in DIGITS.items()]
    lines += [f"{ch}={dots}" for ch, dots in NUMBER_MARKS.items()]
    return lines


# Spoken names: Czech, English, Slovak. Capitals take the name of their lower
# case letter; the key echo marks them with the capital tone.
BASE_LETTERS = {
    "a": ("á", "a", "a"), "b": ("bé", "b", "bé"), "c": ("cé", "c", "cé"),
    "d": ("dé", "d", "dé"), "e": ("é", "e", "e"), "f": ("ef", "f", "ef"),
    "g": ("gé", "g", "gé"), "h": ("há", "h", "há"), "i": ("í", "i", "i"),
    "j": ("jé", "j", "jé"), "k": ("ká", "k", "ká"), "l": ("el", "l", "el"),
    "m": ("em", "m", "em"), "n": ("en", "n", "en"), "o": ("ó", "o", "o"),
    "p": ("pé", "p", "pé"), "q": ("kvé", "q", "kvé"), "r": ("er", "r", "er"),
    "s": ("es", "s", "es"), "t": ("té", "t", "té"), "u": ("ú", "u", "u"),
    "v": ("vé", "v", "vé"), "w": ("dvojité vé", "w", "dvojité vé"),
    "x": ("iks", "x", "iks"), "y": ("ypsilon", "y", "ypsilon"), "z": ("zet", "z", "zet"),
}
# Letters with a name of their own in the language.
OWN_NAMES = {
    "á": ("dlouhé á", None, "dlhé a"), "ä": (None, None, "široké e"),
    "č": ("čé", None, "čé"), "ď": ("ďé", None, "ďé"), "é": ("dlouhé é", None, "dlhé e"),
    "ě": ("é s háčkem", None, None), "í": ("dlouhé í", None, "dlhé i"),
    "ĺ": ("dlouhé el", None, "dlhé el"), "ľ": ("měkké el", None, "mäkké el"),
    "ň": ("eň", None, "eň"), "ó": ("dlouhé ó", None, "dlhé o"),
    "ô": (None, None, "o s vokáňom"), "ŕ": ("dlouhé er", None, "dlhé er"),
    "ř": ("eř", None, None), "š": ("eš", None, "eš"), "ť": ("ťé", None, "ťé"),
    "ú": ("dlouhé ú", None, "dlhé u"), "ů": ("ú s kroužkem", None, "u s krúžkom"),
    "ý": ("dlouhé ypsilon", None, "dlhé ypsilon"), "ž": ("žet", None, "žet"),
    "ł": ("přeškrtnuté el", "l stroke", "prečiarknuté el"),
    "đ": ("přeškrtnuté dé", "d stroke", "prečiarknuté dé"),
    "ß": ("ostré es", "sharp s", "ostré es"),
}
MARKS = {
    "\u0301": ("s čárkou", "acute", "s dĺžňom"),
    "\u030C": ("s háčkem", "caron", "s mäkčeňom"),
    "\u030A": ("s kroužkem", "ring", "s krúžkom"),
    "\u0308": ("s přehláskou", "umlaut", "s prehláskou"),
    "\u0302": ("se stříškou", "circumflex", "s vokáňom"),
    "\u0306": ("s obloučkem", "breve", "s oblúčikom"),
    "\u0328": ("s ocáskem", "ogonek", "s chvostíkom"),
    "\u0327": ("s cedilou", "cedilla", "s cédilou"),
    "\u030B": ("s dvojitou čárkou", "double acute", "s dvojitým dĺžňom"),
    "\u0307": ("s tečkou", "dot", "s bodkou"),
}
DIGIT_NAMES = {
    "0": ("nula", "zero", "nula"), "1": ("jedna", "one", "jeden"), "2": ("dva", "two", "dva"),
    "3": ("tři", "three", "tri"), "4": ("čtyři", "four", "štyri"), "5": ("pět", "five", "päť"),
    "6": ("šest", "six", "šesť"), "7": ("sedm", "seven", "sedem"), "8": ("osm", "eight", "osem"),
    "9": ("devět", "nine", "deväť"),
}
SIGNS = {
    " ": ("mezera", "space", "medzera"),
    "!": ("vykřičník", "exclamation mark", "výkričník"),
    '"': ("uvozovky", "quotation mark", "úvodzovky"),
    "#": ("mřížka", "number sign", "mriežka"),
    "$": ("dolar", "dollar", "dolár"),
    "%": ("procento", "percent", "percento"),
    "&": ("ampersand", "ampersand", "ampersand"),
    "'": ("apostrof", "apostrophe", "apostrof"),
    "(": ("levá závorka", "left parenthesis", "ľavá zátvorka"),
    ")": ("pravá závorka", "right parenthesis", "pravá zátvorka"),
    "*": ("hvězdička", "asterisk", "hviezdička"),
    "+": ("plus", "plus", "plus"),
    ",": ("čárka", "comma", "čiarka"),
    "-": ("pomlčka", "dash", "pomlčka"),
    ".": ("tečka", "period", "bodka"),
    "/": ("lomítko", "slash", "lomka"),
    ":": ("dvojtečka", "colon", "dvojbodka"),
    ";": ("středník", "semicolon", "bodkočiarka"),
    "<": ("menší než", "less than", "menší ako"),
    "=": ("rovná se", "equals", "rovná sa"),
    ">": ("větší než", "greater than", "väčší ako"),
    "?": ("otazník", "question mark", "otáznik"),
    "@": ("zavináč", "at sign", "zavináč"),
    "[": ("levá hranatá závorka", "left bracket", "ľavá hranatá zátvorka"),
    "\\": ("zpětné lomítko", "backslash", "spätná lomka"),
    "]": ("pravá hranatá závorka", "right bracket", "pravá hranatá zátvorka"),
    "^": ("stříška", "caret", "strieška"),
    "_": ("podtržítko", "underscore", "podčiarkovník"),
    "`": ("obrácený apostrof", "grave accent", "opačný apostrof"),
    "{": ("levá složená závorka", "left brace", "ľavá zložená zátvorka"),
    "|": ("svislá čára", "vertical bar", "zvislá čiara"),
    "}": ("pravá složená závorka", "right brace", "pravá zložená zátvorka"),
    "~": ("tilda", "tilde", "tilda"),
    "€": ("euro", "euro", "euro"),
    "‚": ("dolní jednoduchá uvozovka", "low single quote", "dolná jednoduchá úvodzovka"),
    "„": ("dolní uvozovky", "low double quote", "dolné úvodzovky"),
    "…": ("tři tečky", "ellipsis", "tri bodky"),
    "†": ("křížek", "dagger", "krížik"),
    "‡": ("dvojitý křížek", "double dagger", "dvojitý krížik"),
    "‰": ("promile", "per mille", "promile"),
    "‹": ("levá jednoduchá lomená uvozovka", "left single angle quote",
          "ľavá jednoduchá lomená úvodzovka"),
    "‘": ("levá jednoduchá uvozovka", "left single quote", "ľavá jednoduchá úvodzovka"),
    "’": ("pravá jednoduchá uvozovka", "right single quote", "pravá jednoduchá úvodzovka"),
    "“": ("levé uvozovky", "left double quote", "ľavé úvodzovky"),
    "”": ("pravé uvozovky", "right double quote", "pravé úvodzovky"),
    "•": ("odrážka", "bullet", "odrážka"),
    "–": ("střední pomlčka", "en dash", "stredná pomlčka"),
    "—": ("dlouhá pomlčka", "em dash", "dlhá pomlčka"),
    "™": ("ochranná známka", "trade mark", "ochranná známka"),
    "›": ("pravá jednoduchá lomená uvozovka", "right single angle quote",
          "pravá jednoduchá lomená úvodzovka"),
    "\u00A0": ("pevná mezera", "no-break space", "pevná medzera"),
    "ˇ": ("háček", "caron", "mäkčeň"),
    "˘": ("oblouček", "breve", "oblúčik"),
    "¤": ("symbol měny", "currency sign", "symbol meny"),
    "¦": ("přerušená svislá čára", "broken bar", "prerušená zvislá čiara"),
    "§": ("paragraf", "section sign", "paragraf"),
    "¨": ("přehláska", "diaeresis", "prehláska"),
    "©": ("copyright", "copyright", "copyright"),
    "«": ("levé lomené uvozovky", "left angle quotes", "ľavé lomené úvodzovky"),
    "¬": ("negace", "not sign", "negácia"),
    "\u00AD": ("měkký spojovník", "soft hyphen", "mäkký spojovník"),
    "®": ("registrovaná značka", "registered sign", "registrovaná značka"),
    "°": ("stupeň", "degree", "stupeň"),
    "±": ("plus minus", "plus minus", "plus mínus"),
    "˛": ("ocásek", "ogonek", "chvostík"),
    "´": ("čárka nad písmenem", "acute accent", "dĺžeň"),
    "µ": ("mikro", "micro", "mikro"),
    "¶": ("konec odstavce", "pilcrow", "koniec odseku"),
    "·": ("tečka uprostřed", "middle dot", "bodka v strede"),
    "¸": ("cedila", "cedilla", "cédila"),
    "»": ("pravé lomené uvozovky", "right angle quotes", "pravé lomené úvodzovky"),
    "˝": ("dvojitá čárka nad písmenem", "double acute accent", "dvojitý dĺžeň"),
    "×": ("krát", "times", "krát"),
    "÷": ("děleno", "divided by", "delené"),
    "˙": ("tečka nad písmenem", "dot above", "bodka nad písmenom"),
}
LANGUAGES = {"czech": 0, "english": 1, "slovak": 2}
UNDEFINED = {0x81, 0x83, 0x88, 0x90, 0x98}


def letter_name(ch, lang):
    lower = ch.lower()
    own = OWN_NAMES.get(lower, (None,) * 3)[lang]
    if own:
        return own
    base, *marks = unicodedata.normalize("NFD", lower)
    name = BASE_LETTERS[base][lang]
    for mark in marks:
        name += " " + MARKS[mark][lang]
    return name


def key_name(ch, lang):
    if ch in SIGNS:
        return SIGNS[ch][lang]
    if ch in DIGIT_NAMES:
        return DIGIT_NAMES[ch][lang]
    if ch.isalpha():
        return letter_name(ch, lang)
    raise KeyError(f"no name for {ch!r} U+{ord(ch):04X}")


def printable_codes():
    return [c for c in range(32, 256) if c != 127 and c not in UNDEFINED]


def key_texts(lang):
    return [f"{code}={key_name(bytes([code]).decode('cp1250'), lang)}" for code in printable_codes()]


def write(name, lines):
    (DATA / name).write_bytes("".join(line + "\r\n" for line in lines).encode("cp1250"))


def main():
    write("czech.tbt", braille_table())
    for language, index in LANGUAGES.items():
        write(f"{language}.tky", key_texts(index))


if __name__ == "__main__":
    main()
