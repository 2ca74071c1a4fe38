#include "replayer/tick_effects.h"

namespace gf {

// Placeholder until the per-tick effects land.
void processTickEffects(Song& song) { (void)song; }
void tonePortaStep(Channel& channel) { (void)channel; }
void applyVibrato(Channel& channel) { (void)channel; }
void applyTremolo(Channel& channel) { (void)channel; }
void applyTremor(Channel& channel) { (void)channel; }

}  // namespace gf
