"""The self-check's areas, one module each: velmora/_selfcheck/areas/<area>.py
yields that area's cases from cases(), each named "<area>.<what>". A case for a
new function goes into its area's module; a new area is a new module here,
which the battery, the report and the reference pick up by its name.
"""
