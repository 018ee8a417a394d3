// The search's scoring: Sphinx's default scores (sphinx/themes/basic/static/
// searchtools.js), with the user guide's pages ahead of other pages that match a
// query as well, since they answer "how do I ..." (conf.py: html_search_scorer).
// Index entries on the guide pages name the common tasks ("integrate ODEs",
// "solve linear systems"); a query found in one scores far above any title.
var Scorer = {
  score: (result) => {
    const [docname, _title, _anchor, _descr, score] = result;
    return docname.startsWith("guide/") ? score + 5 : score;
  },
  objNameMatch: 11,
  objPartialMatch: 6,
  objPrio: { 0: 15, 1: 5, 2: -5 },
  objPrioDefault: 0,
  title: 15,
  partialTitle: 7,
  term: 5,
  partialTerm: 2,
};
