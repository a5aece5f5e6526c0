"use strict";

// The page: files go to POST api/validate two at a time; each file gets a
// row with its verdict, and its failures grouped by rule below the row.
// Text from files and reports is only ever set as text, never as markup.
(() => {
  const PROFILES = {
    "1b": "PDF/A-1b", "1a": "PDF/A-1a", "2b": "PDF/A-2b", "2a": "PDF/A-2a", "2u": "PDF/A-2u",
    "3b": "PDF/A-3b", "3a": "PDF/A-3a", "3u": "PDF/A-3u", "ua1": "PDF/UA-1",
  };
  const VERDICTS = {
    waiting: { label: "Waiting", mark: "◷" },
    checking: { label: "Checking…", mark: "…" },
    compliant: { label: "Compliant", mark: "✓" },
    open: { label: "Not established", mark: "?" },
    failed: { label: "Not compliant", mark: "✗" },
    error: { label: "Could not be checked", mark: "!" },
  };
  // Stronger verdicts win when a file has two reports.
  const SEVERITY = ["compliant", "open", "failed", "error"];
  const PARALLEL = 2;
  const RETRIES = 30;

  const files = [];
  let running = 0;
  let nextId = 1;
  let maxUpload = null;

  const $ = (id) => document.getElementById(id);

  // Builds an element; children are nodes or texts (set as text).
  function h(tag, attributes, ...children) {
    const element = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes || {})) {
      if (value === null || value === undefined || value === false) continue;
      if (name === "className") element.className = value;
      else if (name === "hidden") element.hidden = true;
      else element.setAttribute(name, value === true ? "" : String(value));
    }
    for (const child of children.flat()) {
      if (child === null || child === undefined) continue;
      element.append(child instanceof Node ? child : document.createTextNode(String(child)));
    }
    return element;
  }

  function announce(text) {
    const announcer = $("announcer");
    announcer.textContent = "";
    window.setTimeout(() => { announcer.textContent = text; }, 50);
  }

  function profileName(code) {
    return PROFILES[code] || (code ? String(code) : "declared");
  }

  function outcomeVerdict(outcome) {
    if (outcome.error) return "error";
    if (outcome.compliant) return "compliant";
    if ((outcome.failures && outcome.failures.length) || !outcome.rules) return "failed";
    return outcome.rules.not_checked ? "open" : "failed";
  }

  function fileVerdict(entry) {
    if (entry.problem) return "error";
    if (!entry.outcomes) return entry.state;
    return entry.outcomes.map(outcomeVerdict).reduce((a, b) => (SEVERITY.indexOf(b) > SEVERITY.indexOf(a) ? b : a));
  }

  function failedRuleIds(entry) {
    const ids = new Set();
    for (const outcome of entry.outcomes || []) {
      for (const failure of outcome.failures || []) ids.add(failure.rule);
    }
    return [...ids];
  }

  // ---------------------------------------------------------------- rows

  function addFiles(list) {
    const profile = $("profile").value;
    let added = 0;
    for (const file of list) {
      const entry = { id: nextId++, file, name: file.name, profile, state: "waiting", outcomes: null, problem: null };
      entry.body = h("tbody", { className: "file", "data-file": entry.name });
      files.push(entry);
      $("results").append(entry.body);
      render(entry);
      added++;
    }
    if (!added) return;
    $("results").hidden = false;
    $("no-files").hidden = true;
    $("clear").hidden = false;
    announce(`${added} file${added === 1 ? "" : "s"} added`);
    summarise();
    pump();
  }

  function render(entry) {
    const verdict = fileVerdict(entry);
    const shown = VERDICTS[verdict];
    const detailsId = `details-${entry.id}`;
    const done = entry.outcomes || entry.problem;
    const failures = (entry.outcomes || []).reduce((n, o) => n + (o.failures ? o.failures.length : 0), 0);
    const profiles = entry.outcomes
      ? entry.outcomes.map((o) => profileName(o.profile)).join(", ")
      : (entry.profile ? profileName(entry.profile) : "as declared");

    const verdictCell = h("td", { className: "verdict" },
      h("span", { className: `badge ${verdict}` }, h("span", { "aria-hidden": "true" }, shown.mark), " ", shown.label));
    if (verdict === "failed" && failures) {
      const rules = failedRuleIds(entry).length;
      verdictCell.append(h("span", { className: "sub" }, ` ${rules} rule${rules === 1 ? "" : "s"}`));
    }

    const actions = h("td", { className: "actions" });
    if (done) {
      const open = !!entry.open;
      const toggle = h("button", {
        type: "button", className: "toggle", "aria-expanded": String(open), "aria-controls": detailsId,
      }, open ? "Hide details" : "Show details", h("span", { className: "visually-hidden" }, ` of ${entry.name}`));
      toggle.addEventListener("click", () => {
        entry.open = !entry.open;
        render(entry);
        entry.body.querySelector("button.toggle").focus();
      });
      actions.append(toggle);
      if (entry.json) {
        const link = h("a", {
          className: "download", href: entry.jsonUrl, download: `${entry.name.replace(/\.pdf$/i, "")}.json`,
        }, "JSON", h("span", { className: "visually-hidden" }, ` of ${entry.name}`));
        actions.append(" ", link);
      }
    }

    const row = h("tr", { className: `summary-row ${verdict}` },
      h("th", { scope: "row", className: "name" }, entry.name),
      verdictCell,
      h("td", { className: "profile" }, profiles),
      h("td", { className: "numeric pages" }, entry.pages ?? "–"),
      h("td", { className: "numeric time" }, entry.ms !== undefined && entry.ms !== null ? duration(entry.ms) : "–"),
      actions);
    const children = [row];
    if (done) {
      if (!entry.details) entry.details = details(entry, detailsId);
      entry.details.hidden = !entry.open;
      children.push(entry.details);
    }
    entry.body.replaceChildren(...children);
  }

  function duration(ms) {
    return ms < 1000 ? `${Math.max(1, Math.round(ms))} ms` : `${(ms / 1000).toFixed(1)} s`;
  }

  // ------------------------------------------------------------- details

  function details(entry, id) {
    const cell = h("td", { colspan: 6 });
    const row = h("tr", { className: "details", id }, cell);
    if (entry.problem) {
      cell.append(errorBlock(entry.problem));
      return row;
    }
    const groups = [];
    for (const outcome of entry.outcomes) {
      const section = h("section", { className: "outcome" });
      section.append(h("h3", {}, `${profileName(outcome.profile)}: ${VERDICTS[outcomeVerdict(outcome)].label}`));
      if (outcome.error) {
        section.append(errorBlock(outcome.error));
      } else if (outcome.rules) {
        const counts = outcome.rules;
        const checks = outcome.checks ? outcome.checks.failed : 0;
        section.append(h("p", { className: "counts-line" },
          `Rules: ${counts.passed} passed, ${counts.failed} failed, ${counts.total} total; ${checks} failed check${checks === 1 ? "" : "s"}`
          + (counts.not_checked ? `; ${counts.not_checked} not checked yet` : "")));
      }
      if (outcome.failures && outcome.failures.length) {
        const table = failureTable(outcome.failures, groups, outcome.profile);
        section.append(table);
      } else if (!outcome.error) {
        section.append(h("p", {}, outcome.rules ? "No failures." : (outcome.compliant ? "Compliant." : "Not compliant.")));
      }
      cell.append(section);
    }
    if (groups.length) {
      const filterId = `filter-${entry.id}`;
      const status = h("p", { className: "filter-status", "aria-live": "polite" }, `${groups.length} rule${groups.length === 1 ? "" : "s"} shown`);
      const input = h("input", { type: "search", id: filterId, className: "filter", placeholder: "rule id, message or object" });
      input.addEventListener("input", () => {
        const words = input.value.toLowerCase().split(/\s+/).filter(Boolean);
        let shown = 0;
        for (const group of groups) {
          const match = words.every((word) => group.text.includes(word));
          group.body.hidden = !match;
          if (match) shown++;
        }
        status.textContent = `${shown} of ${groups.length} rules shown`;
      });
      cell.prepend(h("div", { className: "filter-bar" },
        h("label", { for: filterId }, "Filter failures"), input, status));
    }
    return row;
  }

  function errorBlock(error) {
    return h("p", { className: "error-text" }, h("strong", {}, error.kind || "Error"), ": ", error.message || "");
  }

  function objectText(id) {
    return id ? `${id.object_number} ${id.generation}` : "–";
  }

  // The rule table of a profile (titles, clauses, explanations) by the ids
  // its reports use, fetched once per profile.
  const catalogues = new Map();
  function catalogue(profile) {
    if (!catalogues.has(profile)) {
      catalogues.set(profile, fetch(`api/rules?profile=${encodeURIComponent(profile)}`)
        .then((response) => (response.ok ? response.json() : []))
        .then((list) => new Map(list.map((item) => [item.rule, item])))
        .catch(() => new Map()));
    }
    return catalogues.get(profile);
  }

  function describe(cell, group, item) {
    if (!item || !item.title) return;
    cell.append(h("span", { className: "rule-title" }, item.title));
    if (item.explanation || item.clause) {
      cell.append(h("details", { className: "explain" },
        h("summary", {}, "Why, and how to fix it"),
        item.explanation ? h("p", {}, item.explanation) : null,
        item.clause ? h("p", { className: "clause" }, item.clause) : null,
        item.matterhorn && item.matterhorn.length ? h("p", { className: "clause" }, `Matterhorn: ${item.matterhorn.join(", ")}`) : null));
    }
    group.text += ` ${item.title.toLowerCase()}`;
  }

  // One table per report; one <tbody> per rule so a group hides as one.
  function failureTable(failures, groups, profile) {
    const byRule = new Map();
    for (const failure of failures) {
      if (!byRule.has(failure.rule)) byRule.set(failure.rule, []);
      byRule.get(failure.rule).push(failure);
    }
    const table = h("table", { className: "failures" },
      h("caption", { className: "visually-hidden" }, "Failures grouped by rule"),
      h("thead", {}, h("tr", {},
        h("th", { scope: "col" }, "Rule"), h("th", { scope: "col", className: "numeric" }, "Count"),
        h("th", { scope: "col" }, "Message"), h("th", { scope: "col" }, "Object"))));
    for (const [rule, list] of byRule) {
      const body = h("tbody", { className: "rule-group", "data-rule": rule });
      list.forEach((failure, index) => {
        const row = h("tr", {});
        if (index === 0) {
          row.append(
            h("th", { scope: "rowgroup", rowspan: list.length, className: "rule" }, h("code", {}, rule)),
            h("td", { rowspan: list.length, className: "numeric count" }, list.length));
        }
        row.append(h("td", { className: "message" }, failure.message),
          h("td", { className: "object" }, objectText(failure.object_id)));
        body.append(row);
      });
      table.append(body);
      const text = [rule, ...list.map((f) => `${f.message} ${objectText(f.object_id)}`)].join(" ").toLowerCase();
      const group = { body, text };
      groups.push(group);
      if (profile) {
        const cell = body.querySelector("th.rule");
        catalogue(profile).then((known) => describe(cell, group, known.get(rule)));
      }
    }
    return table;
  }

  // ------------------------------------------------------------- uploads

  function pump() {
    while (running < PARALLEL) {
      const entry = files.find((f) => f.state === "waiting");
      if (!entry) break;
      running++;
      entry.state = "checking";
      render(entry);
      check(entry).finally(() => {
        running--;
        pump();
      });
    }
    summarise();
  }

  async function check(entry, attempt = 0) {
    if (maxUpload !== null && entry.file.size > maxUpload) {
      finish(entry, null, { kind: "UploadTooLarge", message: `the file is ${entry.file.size} bytes; this server takes at most ${maxUpload}` });
      return;
    }
    const form = new FormData();
    form.append("file", entry.file, entry.name);
    const query = entry.profile ? `?profile=${encodeURIComponent(entry.profile)}` : "";
    let response;
    try {
      response = await fetch(`api/validate${query}`, { method: "POST", body: form });
    } catch (error) {
      finish(entry, null, { kind: "NetworkError", message: "the server could not be reached" });
      return;
    }
    if (response.status === 503 && attempt < RETRIES) {
      const wait = Math.min(30, Number(response.headers.get("Retry-After")) || 2);
      await new Promise((resolve) => window.setTimeout(resolve, wait * 1000));
      return check(entry, attempt + 1);
    }
    const text = await response.text();
    let data = null;
    try {
      data = JSON.parse(text);
    } catch (error) {
      finish(entry, null, { kind: `HTTP ${response.status}`, message: "the server's answer could not be read" });
      return;
    }
    const timing = /dur=([0-9.]+)/.exec(response.headers.get("Server-Timing") || "");
    entry.ms = timing ? Number(timing[1]) : null;
    entry.pages = response.headers.get("X-Vaskel-Pages");
    if (response.status === 200 || response.status === 422) {
      entry.json = text;
      finish(entry, Array.isArray(data) ? data : [data], null);
    } else {
      finish(entry, null, data && data.error ? data.error : { kind: `HTTP ${response.status}`, message: "" });
    }
  }

  function finish(entry, outcomes, problem) {
    entry.state = "done";
    entry.outcomes = outcomes;
    entry.problem = problem;
    if (entry.json) entry.jsonUrl = URL.createObjectURL(new Blob([entry.json], { type: "application/json" }));
    render(entry);
    announce(`${entry.name}: ${VERDICTS[fileVerdict(entry)].label}`);
  }

  // ------------------------------------------------------------- summary

  function summarise() {
    const counts = { compliant: 0, open: 0, failed: 0, error: 0, pending: 0 };
    const rules = new Map();
    for (const entry of files) {
      const verdict = fileVerdict(entry);
      if (verdict in counts) counts[verdict]++;
      else counts.pending++;
      for (const rule of failedRuleIds(entry)) rules.set(rule, (rules.get(rule) || 0) + 1);
    }
    for (const [name, value] of Object.entries(counts)) $(`count-${name}`).textContent = String(value);
    $("summary-counts").hidden = files.length === 0;
    const checked = files.length - counts.pending;
    $("summary-text").textContent = files.length === 0
      ? "No files checked yet."
      : `${checked} of ${files.length} file${files.length === 1 ? "" : "s"} checked: ${counts.compliant} compliant, `
        + `${counts.failed} not compliant, ${counts.open} not established, ${counts.error} could not be checked.`;
    const top = [...rules].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1)).slice(0, 5);
    $("top-rules").hidden = top.length === 0;
    $("top-rules-list").replaceChildren(...top.map(([rule, n]) =>
      h("li", {}, h("code", {}, rule), ` in ${n} file${n === 1 ? "" : "s"}`)));
  }

  function clearList() {
    for (let i = files.length - 1; i >= 0; i--) {
      const entry = files[i];
      if (entry.state === "checking") continue;
      if (entry.jsonUrl) URL.revokeObjectURL(entry.jsonUrl);
      entry.body.remove();
      files.splice(i, 1);
    }
    $("results").hidden = files.length === 0;
    $("no-files").hidden = files.length !== 0;
    $("clear").hidden = files.length === 0;
    summarise();
    announce("List cleared");
    $("choose").focus();
  }

  // --------------------------------------------------------------- input

  function setUp() {
    const input = $("file-input");
    $("choose").addEventListener("click", () => input.click());
    input.addEventListener("change", () => {
      addFiles([...input.files]);
      input.value = "";
    });
    $("clear").addEventListener("click", clearList);
    const zone = $("drop-zone");
    let depth = 0;
    window.addEventListener("dragenter", (event) => {
      event.preventDefault();
      depth++;
      zone.classList.add("dragging");
    });
    window.addEventListener("dragleave", () => {
      depth = Math.max(0, depth - 1);
      if (!depth) zone.classList.remove("dragging");
    });
    window.addEventListener("dragover", (event) => event.preventDefault());
    window.addEventListener("drop", (event) => {
      event.preventDefault();
      depth = 0;
      zone.classList.remove("dragging");
      if (event.dataTransfer && event.dataTransfer.files) addFiles([...event.dataTransfer.files]);
    });
    fetch("health").then((r) => (r.ok ? r.json() : null)).then((health) => {
      if (health && Number.isFinite(health.max_upload)) maxUpload = health.max_upload;
    }).catch(() => {});
  }

  setUp();
})();
