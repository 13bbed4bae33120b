"""The brand's reports service: the report endpoints, their store and the dashboard."""
