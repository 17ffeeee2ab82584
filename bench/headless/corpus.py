#!/usr/bin/env python3
"""Real-world-shaped partner pages for the benchmarks: 100-500 KB each, many links, inline scripts.

Usage: corpus.py [COUNT [SEED]]   prints the pages' sizes and link counts (farm.py imports pages()).

Each page looks like a blog or shop page of a link partner: a head with metadata, styles and inline
scripts (some holding "<a href" in strings), a navigation of relative links, an article with links of
every shape (absolute to other hosts, protocol-relative, relative with "..", queries, fragments, upper
case hosts, "www."), comments, images, a sidebar and a footer. The own link (to www.mysite.example)
sits at a random place after the navigation, once, so every page is "linked". Deterministic for a seed.
"""
import random
import sys

OWN_LINK = '<a href="http://www.mysite.example/">My Site</a>'
WORDS = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore et "
         "dolore magna aliqua garden partner review price offer travel recipe weather music archive").split()
HOSTS = ["example.org", "www.example.net", "shop.example.com", "News.Example.INFO", "cdn.example.io",
         "blog.example.co.uk", "xn--bcher-kva.example", "tracker.example.com:8080"]


def words(rng, n):
    return " ".join(rng.choice(WORDS) for _ in range(n))


def href(rng):
    kind = rng.randrange(10)
    host = rng.choice(HOSTS)
    path = "/".join(rng.choice(WORDS) for _ in range(rng.randrange(1, 4)))
    if kind < 3:
        return f"https://{host}/{path}"
    if kind == 3:
        return f"//{host}/{path}?utm_source=partner&amp;id={rng.randrange(10 ** 6)}"
    if kind == 4:
        return f"../{path}/index.html"
    if kind == 5:
        return f"/{path}?page={rng.randrange(50)}#comments"
    if kind == 6:
        return f"{path}.html"
    if kind == 7:
        return f"http://{host}/{path}/"
    if kind == 8:
        return f"#section-{rng.randrange(20)}"
    return f"mailto:someone@{host.split(':')[0]}"


def script(rng):
    lines = [f"var cfg{rng.randrange(999)} = {{id: {rng.randrange(10 ** 6)}, name: '{words(rng, 3)}'}};"]
    for _ in range(rng.randrange(20, 80)):
        lines.append(f"  function f{rng.randrange(10 ** 5)}(a, b) {{ return a < b ? '{words(rng, 4)}' : "
                     f"'<a href=\"https://{rng.choice(HOSTS)}/x\">y</a>'; }}")
    return "<script>\n" + "\n".join(lines) + "\n</script>\n"


def page(rng, size):
    head = ["<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">",
            f"<title>{words(rng, 6)}</title>",
            '<meta name="viewport" content="width=device-width, initial-scale=1">',
            '<link rel="stylesheet" href="/static/site.css">',
            "<style>" + " ".join(f".c{i} {{ margin: {i}px; color: #{i:06x}; }}" for i in range(200)) + "</style>",
            script(rng), script(rng), "</head><body>"]
    nav = ["<nav><ul>"] + [f'<li><a href="/{w}/">{w.title()}</a></li>' for w in rng.sample(WORDS, 12)] + ["</ul></nav>"]
    body = []
    total = sum(map(len, head + nav))
    while total < size:
        choice = rng.randrange(10)
        if choice < 5:
            parts = []
            for _ in range(rng.randrange(3, 10)):
                parts.append(words(rng, rng.randrange(5, 30)))
                parts.append(f'<a href="{href(rng)}" title="{words(rng, 2)}">{words(rng, 2)}</a>')
            chunk = "<p>" + " ".join(parts) + "</p>\n"
        elif choice < 7:
            chunk = (f'<div class="c{rng.randrange(200)}"><img src="/img/{rng.randrange(10 ** 5)}.jpg" '
                     f'alt="{words(rng, 3)}" width="640" height="480"><span>{words(rng, 12)}</span></div>\n')
        elif choice < 8:
            chunk = script(rng)
        elif choice < 9:
            chunk = f"<!-- {words(rng, 15)} <a href=\"http://www.mysite.example/\">old</a> -->\n"
        else:
            chunk = "<ul>" + "".join(f'<li><a href="{href(rng)}">{words(rng, 3)}</a></li>'
                                     for _ in range(rng.randrange(5, 20))) + "</ul>\n"
        body.append(chunk)
        total += len(chunk)
    body.insert(rng.randrange(len(body) + 1), f"<p>{words(rng, 6)} {OWN_LINK}</p>\n")
    footer = ["<footer>", words(rng, 20), "</footer></body></html>\n"]
    return "".join(head + nav + body + footer).encode()


def pages(count=20, seed=1):
    """COUNT pages between 100 and 500 KB."""
    rng = random.Random(seed)
    return [page(rng, rng.randrange(100_000, 500_000)) for _ in range(count)]


if __name__ == "__main__":
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    for p in pages(count, seed):
        print(len(p), p.count(b"<a "))
