// Live play in the browser: a stand-in until the page's audio player is here.
export async function createLivePlayer({ module } = {}) {
  void module;
  throw new Error('glimmerfen: live play is not built yet');
}
