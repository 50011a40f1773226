#!/usr/bin/env python3
"""Logs in to the interface with headless chromium: types the password into
the login page, submits, and checks the frame page and its session cookie.
Usage: browser.py URL SCREENSHOT"""
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait


def main():
    url, shot = sys.argv[1], sys.argv[2]
    opts = webdriver.ChromeOptions()
    opts.binary_location = "/usr/bin/chromium"
    profile = tempfile.mkdtemp(prefix="yuvo-chromium.")
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--no-proxy-server", "--user-data-dir=" + profile, "--window-size=1024,768"):
        opts.add_argument(arg)
    drv = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=opts)
    try:
        drv.set_page_load_timeout(60)
        drv.get(url)
        field = drv.find_element(By.NAME, "yuvo_password")
        user = drv.find_element(By.NAME, "yuvo_username")
        assert user.get_attribute("value") == "root", "user name preset"
        field.send_keys("secret")
        drv.find_element(By.CSS_SELECTOR, "input[type=submit]").click()
        WebDriverWait(drv, 30).until(lambda d: d.find_elements(By.CSS_SELECTOR, "h2[name=content]")
                                     and d.find_elements(By.ID, "logout"))
        heading = drv.find_element(By.CSS_SELECTOR, "h2[name=content]").text
        assert heading == "Status", "frame page heading: " + heading
        cookie = drv.get_cookie("sysauth")
        assert cookie and len(cookie["value"]) == 32, "session cookie"
        assert cookie.get("httpOnly") is True, "HttpOnly"
        assert cookie.get("sameSite") == "Strict", "SameSite"
        assert not drv.execute_script("return document.cookie").count("sysauth"), "cookie hidden from scripts"
        drv.save_screenshot(shot)
        print("ok browser login " + cookie["value"])
    finally:
        drv.quit()


if __name__ == "__main__":
    main()
