"""Driving the service's page in headless Chromium (Debian's chromium and
chromium-driver) with Selenium.

Run as a script, it takes the screenshot the README shows:
    python3 tests/python/service/browser.py [docs/service-page.png]
"""

from __future__ import annotations

import contextlib
import sys
from collections.abc import Iterator, Sequence
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.chrome.service import Service as ChromeService
from selenium.webdriver.common.by import By
from selenium.webdriver.remote.webdriver import WebDriver
from selenium.webdriver.support.ui import WebDriverWait

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"


@contextlib.contextmanager
def chromium(width: int = 1280, height: int = 900, downloads: Path | None = None) -> Iterator[WebDriver]:
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    if downloads is not None:
        options.add_experimental_option(
            "prefs", {"download.default_directory": str(downloads), "download.prompt_for_download": False}
        )
    for argument in (
        "--headless=new",
        "--no-sandbox",
        "--disable-gpu",
        "--disable-dev-shm-usage",
        "--no-first-run",
        f"--window-size={width},{height}",
    ):
        options.add_argument(argument)
    driver = webdriver.Chrome(service=ChromeService(executable_path=CHROMEDRIVER), options=options)
    try:
        yield driver
    finally:
        driver.quit()


def check_files(driver: WebDriver, url: str, paths: Sequence[Path], timeout: float = 120) -> None:
    """Opens the page, chooses `paths` in its file input and waits until
    every row has its verdict."""
    driver.get(url)
    driver.find_element(By.ID, "file-input").send_keys("\n".join(str(path) for path in paths))
    WebDriverWait(driver, timeout).until(
        lambda d: len(d.find_elements(By.CSS_SELECTOR, "#results tbody.file")) == len(paths)
        and not d.find_elements(By.CSS_SELECTOR, ".badge.waiting, .badge.checking")
    )


def rows(driver: WebDriver) -> dict[str, dict[str, str]]:
    """The rows of the results table by file name."""
    found = {}
    for body in driver.find_elements(By.CSS_SELECTOR, "#results tbody.file"):
        row = body.find_element(By.CSS_SELECTOR, "tr.summary-row")
        found[row.find_element(By.CSS_SELECTOR, ".name").text] = {
            "verdict": row.find_element(By.CSS_SELECTOR, ".badge").text,
            "profile": row.find_element(By.CSS_SELECTOR, ".profile").text,
            "pages": row.find_element(By.CSS_SELECTOR, ".pages").text,
            "time": row.find_element(By.CSS_SELECTOR, ".time").text,
        }
    return found


def file_body(driver: WebDriver, name: str):  # type: ignore[no-untyped-def]
    for body in driver.find_elements(By.CSS_SELECTOR, "#results tbody.file"):
        if body.get_attribute("data-file") == name:
            return body
    raise KeyError(name)


def full_page_screenshot(driver: WebDriver, path: Path) -> None:
    """A screenshot of the whole page, however long (the window is made as
    tall as the page first)."""
    width = driver.get_window_size()["width"]
    height = driver.execute_script("return document.documentElement.scrollHeight")
    driver.set_window_size(width, height + 120)
    driver.save_screenshot(str(path))


def main(argv: Sequence[str]) -> int:
    from serving import REAL, ROOT, Server

    target = Path(argv[0]) if argv else ROOT / "docs" / "service-page.png"
    fixtures = [
        REAL / "weasyprint-report-pdfa2b.pdf",
        REAL / "lo-writer-pdfua-pdfa2b.pdf",
        REAL / "typst-report-pdfua.pdf",
        REAL / "gs-pdfwrite-pdfa2b.pdf",
    ]
    with Server("--jobs", "2") as server, chromium(1280, 1000) as driver:
        check_files(driver, server.url, fixtures)
        file_body(driver, fixtures[0].name).find_element(By.CSS_SELECTOR, "button.toggle").click()
        full_page_screenshot(driver, target)
    print(target)
    return 0


if __name__ == "__main__":
    sys.path.insert(0, str(Path(__file__).resolve().parent))
    sys.exit(main(sys.argv[1:]))
