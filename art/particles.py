#!/usr/bin/env python3
"""Writes the three particle-emitter definitions at the top of resources/, in the common
particle-designer key set, each with its texture PNG beside it (drawn by gen.py).

Conventions: angles in degrees with 90 pointing up the screen, gravity y positive pulling
down the screen, times in seconds, colours 0..1, duration -1 for an endless emitter."""
import json
import pathlib

OUT = pathlib.Path(__file__).resolve().parent.parent / "resources"


def emitter(**kw):
    base = {
        "emitterType": 0, "maxParticles": 50, "duration": 0.2,
        "particleLifespan": 0.8, "particleLifespanVariance": 0.2,
        "angle": 90, "angleVariance": 30, "speed": 150, "speedVariance": 50,
        "gravityx": 0, "gravityy": 0,
        "sourcePositionVariancex": 0, "sourcePositionVariancey": 0,
        "radialAcceleration": 0, "radialAccelVariance": 0,
        "tangentialAcceleration": 0, "tangentialAccelVariance": 0,
        "maxRadius": 0, "maxRadiusVariance": 0, "minRadius": 0, "minRadiusVariance": 0,
        "rotatePerSecond": 0, "rotatePerSecondVariance": 0,
        "startParticleSize": 16, "startParticleSizeVariance": 4,
        "finishParticleSize": 8, "finishParticleSizeVariance": 2,
        "rotationStart": 0, "rotationStartVariance": 0, "rotationEnd": 0, "rotationEndVariance": 0,
        "blendFuncSource": 770, "blendFuncDestination": 771,
        "yCoordFlipped": 1,
    }
    colours = {}
    for which, (r, g, b, a) in (("start", kw.pop("start")), ("finish", kw.pop("finish"))):
        for ch, v in zip(("Red", "Green", "Blue", "Alpha"), (r, g, b, a)):
            colours[f"{which}Color{ch}"] = v
            colours[f"{which}ColorVariance{ch}"] = 0
    base.update(colours)
    for ch, v in zip(("Red", "Green", "Blue", "Alpha"), kw.pop("startVariance", (0, 0, 0, 0))):
        base[f"startColorVariance{ch}"] = v
    base.update(kw)
    return base


DEFS = {
    # a short splash of milk drops thrown up and falling back
    "milk-splash.json": emitter(
        configName="milk-splash", textureFileName="milkDrop.png", maxParticles=60, duration=0.15,
        particleLifespan=0.9, particleLifespanVariance=0.25, angle=90, angleVariance=55,
        speed=260, speedVariance=90, gravityy=700, sourcePositionVariancex=12, sourcePositionVariancey=6,
        startParticleSize=18, startParticleSizeVariance=8, finishParticleSize=6, finishParticleSizeVariance=3,
        start=(1.0, 1.0, 0.97, 1.0), finish=(0.98, 0.96, 0.9, 0.0)),
    # a burst of coins flying out of the balance and dropping away
    "doubleScore.json": emitter(
        configName="doubleScore", textureFileName="coinSpark.png", maxParticles=40, duration=0.12,
        particleLifespan=1.1, particleLifespanVariance=0.3, angle=90, angleVariance=70,
        speed=240, speedVariance=80, gravityy=520, sourcePositionVariancex=10, sourcePositionVariancey=4,
        startParticleSize=22, startParticleSizeVariance=6, finishParticleSize=14, finishParticleSizeVariance=4,
        rotationStart=0, rotationStartVariance=180, rotationEnd=360, rotationEndVariance=180,
        start=(1.0, 1.0, 1.0, 1.0), finish=(1.0, 0.9, 0.5, 0.0)),
    # a soft golden glow that keeps pulsing round the doubling button
    "coinGlow.json": emitter(
        configName="coinGlow", textureFileName="glow.png", emitterType=1, maxParticles=36, duration=-1,
        particleLifespan=1.6, particleLifespanVariance=0.4, angle=0, angleVariance=180, speed=0, speedVariance=0,
        maxRadius=80, maxRadiusVariance=10, minRadius=30, minRadiusVariance=0, rotatePerSecond=45, rotatePerSecondVariance=15,
        startParticleSize=40, startParticleSizeVariance=12, finishParticleSize=12, finishParticleSizeVariance=6,
        blendFuncSource=770, blendFuncDestination=1,
        start=(1.0, 0.85, 0.3, 0.7), startVariance=(0.0, 0.1, 0.1, 0.2), finish=(1.0, 0.7, 0.1, 0.0)),
}


def main():
    for name, d in DEFS.items():
        (OUT / name).write_text(json.dumps(d, indent=2, sort_keys=True) + "\n")


if __name__ == "__main__":
    main()
