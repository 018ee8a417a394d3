// Runs the built site's own search code (its _static/language_data.js, with the
// scorer, and searchtools.js) on its search index, without a browser, and
// prints one JSON line per query: the results in the order the search page
// shows them, as "docname#anchor".
//
//   node tests/search_rank.js docs/_build/html "integrate ode" ...
const fs = require("fs");
const path = require("path");
const vm = require("vm");

const [site, ...queries] = process.argv.slice(2);
// The little of a browser page that the search code touches.
const page = {
  console,
  URLSearchParams,
  location: { search: "" },
  setTimeout: () => 0,
  document: { getElementById: () => null, documentElement: { dataset: {} } },
  DOCUMENTATION_OPTIONS: {},
  Documentation: { gettext: (s) => s, ngettext: (s) => s },
  _: (s) => s,
  _ready: () => 0,
  SPHINX_HIGHLIGHT_ENABLED: false,
};
page.window = page;
vm.createContext(page);
for (const file of ["_static/language_data.js", "_static/searchtools.js"]) {
  vm.runInContext(fs.readFileSync(path.join(site, file), "utf8"), page, { filename: file });
}
vm.runInContext("Search.setIndex = (index) => { Search._index = index; };", page);
vm.runInContext(fs.readFileSync(path.join(site, "searchindex.js"), "utf8"), page);
for (const query of queries) {
  page.query = query;
  // _performSearch returns the results in reverse: the page pops them from the end.
  const results = vm.runInContext("Search._performSearch(...Search._parseQuery(query))", page).reverse();
  console.log(JSON.stringify({ query, results: results.map((r) => r[0] + r[2]) }));
}
