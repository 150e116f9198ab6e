"""Takes the README's picture of the page: a game loaded from PGN, analysed
ply by ply so that the graph has its points, shown at a move of the middle.

  /usr/bin/python3 web/screenshot.py FOLDER OUT.png
"""
import os
import re
import subprocess
import sys
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
GAME = """[Event "Casual game"]
[White "Anderssen"]
[Black "Kieseritzky"]

1. e4 e5 2. f4 exf4 3. Bc4 Qh4+ 4. Kf1 b5 5. Bxb5 Nf6 6. Nf3 Qh6 7. d3 Nh5 8. Nh4 Qg5
9. Nf5 c6 10. g4 Nf6 11. Rg1 cxb5 12. h4 Qg6 13. h5 Qg5 14. Qf3 Ng8 15. Bxf4 Qf6 *"""


def main():
    folder, out = sys.argv[1], sys.argv[2]
    server = subprocess.Popen([os.path.join(ROOT, "scripts", "serve-web.sh"), folder, "0"], stdout=subprocess.PIPE,
                              text=True)
    url = re.search(r"http://127\.0\.0\.1:\d+/", server.stdout.readline()).group(0)
    options = webdriver.ChromeOptions()
    for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1120,700", "--hide-scrollbars"):
        options.add_argument(a)
    d = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        d.get(url)
        while not d.execute_script("return document.body.dataset.engine || ''"):
            time.sleep(0.1)
        d.find_element(By.ID, "pgn-input").send_keys(GAME)
        d.find_element(By.ID, "load-pgn").click()
        d.find_element(By.ID, "first").click()
        d.find_element(By.ID, "analyse").click()
        plies = len(d.find_elements(By.CSS_SELECTOR, "#moves .move"))
        for _ in range(plies):
            time.sleep(0.6)
            d.find_element(By.ID, "forward").click()
        time.sleep(0.6)
        d.execute_script("document.querySelector('#moves .move[data-ply=\"17\"]').click()")
        time.sleep(3)
        d.find_element(By.ID, "pgn-input").clear()
        d.execute_script("window.scrollTo(0, 0)")
        d.save_screenshot(out)
    finally:
        d.quit()
        server.terminate()


if __name__ == "__main__":
    main()
