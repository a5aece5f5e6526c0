"""The validation service: a JSON API and a page for people, started with
``vaskel serve`` (needs the serve extra: ``pip install 'vaskel[serve]'``).

``vaskel.service.app.create_app(Settings(...))`` builds the ASGI
application for running under another server.
"""
