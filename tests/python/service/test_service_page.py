"""The page in a real browser: a real fixture and a broken file are checked,
their verdicts and the grouped failures are read from the page, the page is
used with the keyboard alone, and a screenshot is kept."""

import json
import re
import subprocess

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

from vaskel import catalogue
from vaskel.batch import Validator
from browser import check_files, chromium, file_body, rows
from serving import REAL, Server

FAILING = REAL / "weasyprint-report-pdfa2b.pdf"  # declares PDF/A-2b and breaks some of its rules


@pytest.fixture(scope="module")
def server():
    with Server("--jobs", "2") as running:
        yield running


def test_the_page_checks_files_and_groups_failures(server, tmp_path):
    broken = tmp_path / "broken.pdf"
    broken.write_bytes(b"not a PDF at all\n")
    expected = Validator().outcomes_of_bytes(FAILING.name, FAILING.read_bytes())[0].record
    failing_rules = [failure["rule"] for failure in expected["failures"]]
    assert failing_rules and not expected["compliant"]
    pages = subprocess.run(["qpdf", "--show-npages", str(FAILING)], capture_output=True, text=True).stdout.strip()

    downloads = tmp_path / "downloads"
    downloads.mkdir()
    with chromium(downloads=downloads) as driver:
        check_files(driver, server.url, [FAILING, broken])
        found = rows(driver)
        assert found[FAILING.name]["verdict"] == "✗ Not compliant"
        assert found[FAILING.name]["profile"] == "PDF/A-2b"
        assert found[FAILING.name]["pages"] == pages
        assert re.fullmatch(r"\d+ ms|\d+\.\d s", found[FAILING.name]["time"])
        assert found["broken.pdf"]["verdict"] == "! Could not be checked"
        summary = driver.find_element(By.ID, "summary-text").text
        assert summary.startswith("2 of 2 files checked: 0 compliant, 1 not compliant")

        # The broken file's row says why.
        file_body(driver, "broken.pdf").find_element(By.CSS_SELECTOR, "button.toggle").click()
        error = file_body(driver, "broken.pdf").find_element(By.CSS_SELECTOR, ".error-text").text
        assert error.startswith("ParseError: PDF parser rejected the input: ")

        # Keyboard alone: Tab to the failing file's toggle and press Enter.
        body = file_body(driver, FAILING.name)
        toggle = body.find_element(By.CSS_SELECTOR, "button.toggle")
        driver.find_element(By.TAG_NAME, "body").click()
        for _ in range(40):
            if driver.switch_to.active_element == toggle:
                break
            driver.switch_to.active_element.send_keys(Keys.TAB)
        assert driver.switch_to.active_element == toggle
        toggle.send_keys(Keys.ENTER)
        toggle = body.find_element(By.CSS_SELECTOR, "button.toggle")
        assert toggle.get_attribute("aria-expanded") == "true"
        assert driver.switch_to.active_element == toggle
        details = driver.find_element(By.ID, toggle.get_attribute("aria-controls"))
        assert details.is_displayed()

        # Failures grouped by rule: one group per rule id, each with its count
        # and every message and object of the report.
        groups = details.find_elements(By.CSS_SELECTOR, "tbody.rule-group")
        assert [group.get_attribute("data-rule") for group in groups] == list(dict.fromkeys(failing_rules))
        for group in groups:
            rule = group.get_attribute("data-rule")
            of_rule = [failure for failure in expected["failures"] if failure["rule"] == rule]
            assert group.find_element(By.CSS_SELECTOR, ".count").text == str(len(of_rule))
            messages = [cell.text for cell in group.find_elements(By.CSS_SELECTOR, ".message")]
            assert messages == [failure["message"] for failure in of_rule]
            # Each rule's title from the catalogue.
            title = WebDriverWait(driver, 10).until(lambda _: group.find_elements(By.CSS_SELECTOR, ".rule-title"))
            assert title[0].text == catalogue.lookup(rule).title

        # The filter keeps the groups that match.
        box = details.find_element(By.CSS_SELECTOR, "input.filter")
        box.send_keys(failing_rules[0])
        WebDriverWait(driver, 10).until(
            lambda d: [g.get_attribute("data-rule") for g in groups if g.is_displayed()] == [failing_rules[0]]
        )

        # The JSON of the file, as downloaded, is the command line's object.
        link = body.find_element(By.CSS_SELECTOR, "a.download")
        assert link.get_attribute("download") == FAILING.stem + ".json"
        link.click()
        saved = downloads / link.get_attribute("download")
        WebDriverWait(driver, 30).until(lambda _: saved.exists() and saved.stat().st_size > 0)
        assert json.loads(saved.read_text()) == expected

        shot = tmp_path / "page.png"
        assert driver.save_screenshot(str(shot))
        assert shot.stat().st_size > 10_000
